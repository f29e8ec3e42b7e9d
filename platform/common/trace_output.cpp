// The trace's queue and the thread that writes it out, and the one switch that
// decides whether the trace waits for its reader. How text reaches a
// descriptor is the system's (trace_write.h).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/trace_output.h"
#include "trace_write.h"

namespace platform::trace_output {

struct QueuedWriter::State {
    explicit State(int descriptor) : fd(descriptor) {}

    const int fd;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> lines;
    std::size_t charged = 0;     // what the queued lines count against kQueueBytes
    unsigned long dropped = 0;   // lines dropped since the last note said so
    bool writing = false;        // the thread holds a line taken off the queue
    unsigned long progress = 0;  // grows with every write the reader took
    bool stop = false;
    bool running = false;  // the thread has started and waits for lines
};

namespace {

std::size_t Cost(std::string_view lines) {
    return lines.size() + kLineCost;
}

unsigned long LinesIn(std::string_view text) {
    const auto count = static_cast<unsigned long>(std::count(text.begin(), text.end(), '\n'));
    return count > 0 ? count : 1;
}

// The thread keeps the state alive, so a writer given up while the reader
// holds the thread in a write leaves nothing behind that it still uses.
void Run(std::shared_ptr<QueuedWriter::State> state) {
    std::unique_lock lock(state->mutex);
    state->running = true;
    state->changed.notify_all();
    for (;;) {
        state->changed.wait(
            lock, [&] { return state->stop || !state->lines.empty() || state->dropped > 0; });
        if (state->stop) {
            return;
        }
        std::string line;
        if (!state->lines.empty()) {
            line = std::move(state->lines.front());
            state->lines.pop_front();
        } else {
            line = DroppedLine(state->dropped, state->fd);
            state->dropped = 0;
        }
        state->writing = true;
        lock.unlock();
        WriteAll(state->fd, line, [&] {
            std::lock_guard taken(state->mutex);
            ++state->progress;
            state->changed.notify_all();
        });
        lock.lock();
        state->writing = false;
        state->charged -= std::min(state->charged, Cost(line));
        ++state->progress;
        state->changed.notify_all();
    }
}

std::atomic<QueuedWriter*> gStandardOutput{nullptr};
std::atomic<QueuedWriter*> gStandardError{nullptr};

void WriteTo(const std::atomic<QueuedWriter*>& queue, int fd, std::string_view lines) {
    if (QueuedWriter* writer = queue.load()) {
        writer->Write(lines);
        return;
    }
    WriteNow(fd, lines);
}

}  // namespace

std::string DroppedLine(unsigned long count, int fd) {
    const bool error = fd == kStandardErrorFd;
    return "WARN: " + std::to_string(count) + (error ? " lines" : " trace lines") +
           " dropped: " + (error ? "standard error" : "standard output") + " was not taking them\n";
}

// Returns once the thread runs. Under Wine on an emulated x86 (qemu-user) a
// thread made while the one before it was still starting took a fault that
// Wine could not place, and the process died before its window showed; the
// two queues' threads are made back to back at start-up.
QueuedWriter::QueuedWriter(int fd) : state_(std::make_shared<State>(fd)) {
    std::thread(Run, state_).detach();
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->running; });
}

QueuedWriter::~QueuedWriter() {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->changed.notify_all();
}

bool QueuedWriter::Write(std::string_view lines) {
    if (lines.empty()) {
        return true;
    }
    std::lock_guard lock(state_->mutex);
    if (state_->charged + Cost(lines) > kQueueBytes) {
        state_->dropped += LinesIn(lines);
        return false;
    }
    // The note takes the place of what was lost, before what comes after it.
    if (state_->dropped > 0) {
        std::string note = DroppedLine(state_->dropped, state_->fd);
        state_->dropped = 0;
        state_->charged += Cost(note);
        state_->lines.push_back(std::move(note));
    }
    state_->charged += Cost(lines);
    state_->lines.emplace_back(lines);
    state_->changed.notify_all();
    return true;
}

bool QueuedWriter::Drain(std::chrono::milliseconds patience) {
    std::unique_lock lock(state_->mutex);
    const auto done = [&] {
        return state_->lines.empty() && state_->dropped == 0 && !state_->writing;
    };
    while (!done()) {
        const unsigned long before = state_->progress;
        if (!state_->changed.wait_for(lock, patience,
                                      [&] { return done() || state_->progress != before; })) {
            return false;
        }
    }
    return true;
}

void QueueStandardOutput() {
    // Each lives as long as the process: its thread may still be held by the
    // reader while the program ends. Without a thread to spare the lines are
    // written as every other program writes them.
    try {
        if (gStandardOutput.load() == nullptr) {
            gStandardOutput.store(new QueuedWriter(kStandardOutputFd));
        }
        if (gStandardError.load() == nullptr) {
            gStandardError.store(new QueuedWriter(kStandardErrorFd));
        }
    } catch (const std::system_error&) {
    }
}

bool FinishStandardOutput() {
    bool drained = true;
    for (const auto* queue : {&gStandardOutput, &gStandardError}) {
        if (QueuedWriter* writer = queue->load()) {
            drained = writer->Drain(kExitPatience) && drained;
        }
    }
    return drained;
}

void Write(std::string_view lines) {
    WriteTo(gStandardOutput, kStandardOutputFd, lines);
}

void WriteError(std::string_view lines) {
    WriteTo(gStandardError, kStandardErrorFd, lines);
}

}  // namespace platform::trace_output
