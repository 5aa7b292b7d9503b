#pragma once
#include <string>
#include <string_view>

#include "sys/child_process.h"
#include "sys/utf8.h"

namespace diagnostic {

/// What the check needs of `systemctl --user show -pLoadState -pActiveState`'s
/// output, judged piece by piece as it arrives, so no output is kept: whether
/// all of it is UTF-8 and whether it holds "LoadState=loaded" and
/// "ActiveState=active" anywhere, across piece boundaries too.
class ServiceOutputScan {
public:
    void feed(std::string_view piece);

    bool valid_utf8() const { return utf8_.valid(); }
    bool loaded() const { return loaded_; }
    bool active() const { return active_; }

private:
    sys::Utf8Validator utf8_;
    std::string tail_;  // the last bytes seen, for a text split between pieces
    bool loaded_ = false;
    bool active_ = false;
};

/// Turns how systemctl ended and what its output held into the check's
/// error text (empty: loaded and active).
std::string judge_service_answer(const std::string& unit, const sys::Result<int>& run, const ServiceOutputScan& output);

/// What the person at the terminal can do about that verdict; empty when
/// the unit is loaded and active.
std::string service_hint(const std::string& unit, const sys::Result<int>& run, const ServiceOutputScan& output);

}  // namespace diagnostic
