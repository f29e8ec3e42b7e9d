// The trace's queue in front of a pipe: what a reader that keeps up gets, what
// one that stops gets once it takes again, and that neither a write nor the end
// waits for a reader that takes nothing.
#include "platform/trace_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::trace_output::DroppedLine;
using platform::trace_output::QueuedWriter;

// Whether whoever started the program made its standard output non-blocking.
class TraceQueueTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // A reader gone must fail the write, as it does in the window.
        ::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
        ::fcntl(pipe_[1], F_SETPIPE_SZ, 4096);
        if (GetParam()) {
            ::fcntl(pipe_[1], F_SETFL, ::fcntl(pipe_[1], F_GETFL) | O_NONBLOCK);
        }
    }
    void TearDown() override {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }

    // Reads until text has size bytes or nothing comes for a long while.
    std::string Read(std::size_t size) {
        std::string text;
        while (text.size() < size) {
            pollfd fd{pipe_[0], POLLIN, 0};
            if (::poll(&fd, 1, 10000) <= 0) {
                break;
            }
            char buffer[65536];
            const ssize_t got = ::read(pipe_[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    int pipe_[2] = {-1, -1};
};

// The end's patience is for a reader that stopped; a reader thread of this
// test that a busy machine starts late has not. So the patience is asked for
// again until a deadline that only a writer that stopped writing runs past.
bool Drained(QueuedWriter& writer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writer.Drain(platform::trace_output::kExitPatience)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

// Every line the same length, so a batch's size is known.
std::string Line(int n) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", n);
    return "RECV[ 42]: line " + std::string(number) + std::string(70, '-') + "\n";
}

TEST_P(TraceQueueTest, AReaderThatKeepsUpGetsEachLineAsItIsWrittenAndTheWholeTail) {
    QueuedWriter writer(pipe_[1]);
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(writer.Write(Line(n)));
        EXPECT_EQ(Read(Line(n).size()), Line(n)) << "without waiting for more";
    }
    // The thread counts a line as gone only once its write returned.
    ASSERT_TRUE(Drained(writer));
    // Batches that fit the queue, each as fast as it can be written: a reader
    // that takes each batch before the next never costs a line.
    const int batch = static_cast<int>(platform::trace_output::kQueueBytes /
                                       (Line(0).size() + platform::trace_output::kLineCost));
    std::string expected;
    std::string got;
    std::thread reader([&] { got = Read(20 * batch * Line(0).size()); });
    for (int n = 0; n < 20 * batch; ++n) {
        EXPECT_TRUE(writer.Write(Line(n))) << n;
        expected += Line(n);
        if ((n + 1) % batch == 0) {
            EXPECT_TRUE(Drained(writer));
        }
    }
    reader.join();
    EXPECT_EQ(got, expected);
}

// Lines are dropped only while the queue is full, and the note takes their
// place in the order of the trace once the reader takes again.
TEST_P(TraceQueueTest, AStalledReaderCostsLinesThatANoteCountsWhenItTakesAgain) {
    QueuedWriter writer(pipe_[1]);
    std::string expected;
    unsigned long pending = 0;
    unsigned long dropped = 0;
    const int lines = 2 * static_cast<int>(platform::trace_output::kQueueBytes / Line(0).size());
    for (int n = 0; n < lines; ++n) {
        if (writer.Write(Line(n))) {
            if (pending > 0) {
                expected += DroppedLine(pending);
                pending = 0;
            }
            expected += Line(n);
        } else {
            ++pending;
            ++dropped;
        }
    }
    ASSERT_GT(dropped, 0u) << "the queue never filled";
    EXPECT_FALSE(writer.Drain(100ms)) << "nobody reads: the end gives up";
    std::string got;
    std::thread reader([&] { got = Read(expected.size() + DroppedLine(pending).size()); });
    EXPECT_TRUE(Drained(writer));
    expected += DroppedLine(pending);
    reader.join();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(DroppedLine(3), "WARN: 3 trace lines dropped: standard output was not taking them\n");
    EXPECT_EQ(DroppedLine(1, STDERR_FILENO),
              "WARN: 1 lines dropped: standard error was not taking them\n");
}

// A writer given up while its thread waits on a reader that never comes back
// leaves nothing behind that the thread still uses when the reader goes.
TEST_P(TraceQueueTest, AWriterGivenUpDuringAStalledWriteLeavesNothingBehind) {
    {
        QueuedWriter writer(pipe_[1]);
        for (int n = 0; n < 200; ++n) {
            writer.Write(Line(n));
        }
        EXPECT_FALSE(writer.Drain(50ms));
    }
    ::close(pipe_[0]);
    pipe_[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

INSTANTIATE_TEST_SUITE_P(Descriptor, TraceQueueTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NonBlocking" : "Blocking"; });

}  // namespace
