#include "log/logging.h"

#include <gtest/gtest.h>

namespace diagnostic {
namespace {

using spdlog::level::level_enum;
constexpr const char* kPing = "kestrow_diagnostics::diagnostic::ping";

TEST(LogFilter, LevelsByTargetInSpdlogSyntax) {
    struct Case {
        const char* text;
        const char* target;
        level_enum level;
    } cases[] = {
        {"", kPing, level_enum::err},                    // unset or empty: errors only
        {"nonsense", kPing, level_enum::err},            // invalid: errors only
        {"loud=verbose", kPing, level_enum::err},
        {"debug", kPing, level_enum::debug},
        {"TRACE", kPing, level_enum::trace},
        {"off", kPing, level_enum::off},
        {"kestrow_diagnostics::diagnostic::ping=trace", kPing, level_enum::trace},
        {"kestrow_diagnostics::diagnostic::ping=trace", "other", level_enum::err},
        {"warn,kestrow_diagnostics::diagnostic::ping=debug", kPing, level_enum::debug},
        {"warn,kestrow_diagnostics::diagnostic::ping=debug", "other", level_enum::warn},
        {"kestrow_diagnostics=debug", kPing, level_enum::debug},  // a prefix covers the targets below it
        {"kestrow_diagnostics=debug,kestrow_diagnostics::diagnostic=trace", kPing, level_enum::trace},
        {"kestrow_diag=debug", kPing, level_enum::err},           // only whole path segments
        {"info, kestrow_diagnostics = debug ", kPing, level_enum::debug},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_log_filter(c.text).level_for(c.target), c.level) << '"' << c.text << "\" for " << c.target;
}

TEST(LogFilter, ColourStyle) {
    using M = spdlog::color_mode;
    using O = std::optional<std::string>;
    EXPECT_EQ(parse_color_style(std::nullopt, std::nullopt), M::automatic);
    EXPECT_EQ(parse_color_style(O("never"), std::nullopt), M::never);
    EXPECT_EQ(parse_color_style(O("always"), O("1")), M::always);
    EXPECT_EQ(parse_color_style(O("auto"), std::nullopt), M::automatic);
    EXPECT_EQ(parse_color_style(std::nullopt, O("1")), M::never);
    EXPECT_EQ(parse_color_style(std::nullopt, O("")), M::automatic);
}

}  // namespace
}  // namespace diagnostic
