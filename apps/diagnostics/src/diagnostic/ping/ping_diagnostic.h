#pragma once
#include <chrono>
#include <string>

#include "diagnostic/diagnostic.h"

namespace diagnostic {

/// Passes when the product service answers its HTTP endpoint with a status
/// outside 400 to 599. Why it failed goes to the log, not the result.
class PingDiagnostic : public Diagnostic {
public:
    PingDiagnostic(std::string url, std::string label,
                   std::chrono::milliseconds budget = std::chrono::seconds(30))
        : url_(std::move(url)), label_(std::move(label)), budget_(budget) {}

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

private:
    std::string url_;
    std::string label_;
    std::chrono::milliseconds budget_;
};

}  // namespace diagnostic
