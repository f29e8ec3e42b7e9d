// The port survey on Windows: numbers that stand for nothing, a port the
// system knows, standard error on a serial line, and names from outside
// escaped before they reach a terminal.
#include "platform/port_survey.h"

#include <gtest/gtest.h>

#include <string>

#include "link/uart_port.h"
#include "wine_test_support.h"

namespace {

using platform::PortReport;
using platform::PortState;

TEST(Survey, ANumberThatStandsForNothingHasNoReport) {
    EXPECT_FALSE(platform::SurveyPort(200).has_value());
    EXPECT_FALSE(platform::SurveyPort(0).has_value());
}

TEST(Survey, TheSystemsDeviceNamesCanBeRead) {
    EXPECT_EQ(platform::PortsFolderProblem(), "");
}

TEST(Survey, APortIsFreeUntilAnotherHoldsIt) {
    const auto com = win32_test::SimCom("NORMAL");
    if (!com) {
        GTEST_SKIP() << "the harness started no simulator named NORMAL";
    }
    const auto report = platform::SurveyPort(*com);
    if (!report && win32_test::UnderWine()) {
        GTEST_SKIP() << "Wine gives the COM links of its prefix no DOS device name";
    }
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->state, PortState::kFree);
    EXPECT_FALSE(report->device.empty());
    if (win32_test::UnderWine()) {
        GTEST_SKIP() << "Wine opens a COM port any number of times";
    }
    CUartPort holder;
    ASSERT_TRUE(holder.Open(*com));
    const auto held = platform::SurveyPort(*com);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->state, PortState::kHeld);
    EXPECT_NE(platform::OpenFailureLine(*held).find("in use"), std::string::npos);
}

// Standard error on a COM port (Lumiforge.exe 2> COM3): a line about any port
// there would go down a serial line.
TEST(Survey, ReasonsStayOffStandardErrorWhenItIsASerialLine) {
    const PortReport report;
    {
        win32_test::Pipe pipe;
        const win32_test::StdHandleSwap swap(STD_ERROR_HANDLE, pipe.Write());
        EXPECT_FALSE(platform::ReasonWouldReachThePort(report));
    }
    {
        const win32_test::StdHandleSwap swap(STD_ERROR_HANDLE, nullptr);
        EXPECT_FALSE(platform::ReasonWouldReachThePort(report));
    }
    const auto com = win32_test::SimCom("NORMAL");
    if (!com) {
        GTEST_SKIP() << "the harness started no simulator named NORMAL";
    }
    const std::wstring name = L"\\\\.\\COM" + std::to_wstring(*com);
    const HANDLE line = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(line, INVALID_HANDLE_VALUE);
    {
        const win32_test::StdHandleSwap swap(STD_ERROR_HANDLE, line);
        EXPECT_TRUE(platform::ReasonWouldReachThePort(report));
    }
    CloseHandle(line);
}

// What a driver named its device reaches a terminal only escaped, in every state.
TEST(Survey, ALineNamesThePortAndEscapesTheDeviceName) {
    for (const PortState state : {PortState::kFree, PortState::kHeld, PortState::kMissing,
                                  PortState::kNotSerial, PortState::kRefused}) {
        PortReport report;
        report.number = 12;
        report.device = L"\\Device\\Odd\x1b]0;title\x07\x00e9";
        report.state = state;
        report.error = state == PortState::kHeld ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE;
        const std::string line = platform::OpenFailureLine(report);
        EXPECT_EQ(line.rfind("COM12 (\\\\Device\\\\Odd\\x1B]0;title\\x07\\xC3\\xA9): ", 0), 0u)
            << line;
        EXPECT_EQ(line.find_first_of("\r\n\x1b\x07"), std::string::npos) << line;
        EXPECT_NE(line.back(), '.') << line;
        EXPECT_EQ(platform::WhyNotOpen(report).empty(), state == PortState::kFree);
    }
}

}  // namespace
