// The log-line texts byte for byte, as the window writes them and the runner
// prints them: every command with success and failure, the port lines, and
// the UTF-8 the terminal gets.
#include <gtest/gtest.h>

#include "texts/log_lines.h"

namespace {

using log_lines::Command;
using log_lines::Result;

// Compares the texts from log_lines with literal strings, so a changed tab, padding space or line
// ending fails a test. One test runs a table of commands and results through Line, the next pins
// the port lines, and the last checks the UTF-8 conversion that the table test also uses for its
// failure messages. Ok() and Failed() supply the results for rows where only success matters.
Result Ok() {
    return Result{true, false, 0, {}};
}
Result Failed() {
    return Result{false, false, 0, {}};
}

TEST(LogLines, EveryCommandsLineOnSuccessAndFailure) {
    struct Case {
        Command command;
        Result result;
        std::u16string line;
    };
    // A failed result prints [FAIL] whatever its other fields hold, as the LED status row with the
    // flag set and the version row with "TIMEOUT!" show. The version text with %s and %d must come
    // out unchanged, so it cannot serve as a format string. 65535 and -3 check that large and
    // negative numbers keep their value.
    const Case cases[] = {
        {Command::kPowerDown, Ok(), u"Power Down:\t\t[DONE]\r\n"},
        {Command::kPowerDown, Failed(), u"Power Down:\t\t[FAIL]\r\n"},
        {Command::kPowerOn, Ok(), u"Power On:\t\t[DONE]\r\n"},
        {Command::kLedOn, Failed(), u"Set LED On:\t\t[FAIL]\r\n"},
        {Command::kLedOff, Ok(), u"Set LED Off:\t\t[DONE]\r\n"},
        {Command::kLedStatus, Result{true, true, 0, {}}, u"LED Status:\t\t[  On]\r\n"},
        {Command::kLedStatus, Result{true, false, 0, {}}, u"LED Status:\t\t[ OFF]\r\n"},
        {Command::kLedStatus, Result{false, true, 0, {}}, u"LED Status:\t\t[FAIL]\r\n"},
        {Command::kTemperature, Result{true, false, 25, {}}, u"Get Temperature: 25 ℃\r\n"},
        {Command::kTemperature, Result{true, false, -3, {}}, u"Get Temperature: -3 ℃\r\n"},
        {Command::kTemperature, Failed(), u"Get Temperature:\t[FAIL]\r\n"},
        {Command::kWorkTime, Result{true, false, 65535, {}}, u"Get Work Time: 65535 hour\r\n"},
        {Command::kWorkTime, Failed(), u"Get Work Time:\t\t[FAIL]\r\n"},
        {Command::kResetWorkTime, Ok(), u"Reset Work Time:\t[DONE]\r\n"},
        {Command::kRefreshHdmi, Failed(), u"Refresh HDMI:\t\t[FAIL]\r\n"},
        {Command::kVersion, Result{true, false, 0, u"FW 100%s %d"},
         u"SW Version:\r\nFW 100%s %d\r\n"},
        {Command::kVersion, Result{false, false, 0, u"TIMEOUT!"}, u"SW Version:\t\t[FAIL]\r\n"},
        {Command::kSetCurrent, Ok(), u"Set Current:\t\t[DONE]\r\n"},
        {Command::kSetCurrent, Failed(), u"Set Current:\t\t[FAIL]\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log_lines::Line(c.command, c.result), c.line) << log_lines::ToUtf8(c.line);
    }
}

TEST(LogLines, PortLinesPadTheNumberToTwoPlaces) {
    // One digit gets a leading space, two digits fit exactly, and three widen the bracket instead
    // of being cut.
    EXPECT_EQ(log_lines::OpenLine(0, false), u"[COM 0] Open:\t\t[FAIL]\r\n");
    EXPECT_EQ(log_lines::OpenLine(7, true), u"[COM 7] Open:\t\t[DONE]\r\n");
    EXPECT_EQ(log_lines::OpenLine(254, true), u"[COM254] Open:\t\t[DONE]\r\n");
    EXPECT_EQ(log_lines::CloseLine(12), u"[COM12] Close:\t\t[DONE]\r\n");
    EXPECT_EQ(log_lines::OpenTrace(3), "INFO: [COM 3] Open SUCCESS!\n");
    EXPECT_EQ(log_lines::DetectedLine(3), u"INFO: [COM 3] Detected!\r\n");
    EXPECT_EQ(log_lines::DetectedTrace(12), "INFO: [COM12] Detected!\n");
    EXPECT_EQ(log_lines::kWarnNoPort, u"WARN: NO Serial Port OPENED!\r\n");
}

TEST(LogLines, Utf8ForTheTerminal) {
    EXPECT_EQ(log_lines::ToUtf8(u"25 ℃"), "25 \xE2\x84\x83");
    EXPECT_EQ(log_lines::ToUtf8(u"é"), "\xC3\xA9");
    // This character is a surrogate pair in UTF-16 and must become one four-byte sequence, not two
    // of three bytes.
    EXPECT_EQ(log_lines::ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // 0xD800 is a high surrogate with no low one after it. It must turn into U+FFFD (EF BF BD)
    // without swallowing the b that follows.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    // The expected text is split because b is a hex digit and would otherwise be read as part of
    // the \xBD escape.
    EXPECT_EQ(log_lines::ToUtf8(lone),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
