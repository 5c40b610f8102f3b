/*
 * Stands in for a serial device in tests: a port logs what the host does with it, and scripted
 * answers wait in one queue, sorted by due time, until a read collects them. A line written goes
 * through onWrite, which logs it and may queue a reply; readChunk then sleeps on the fake clock
 * until the earliest of its time-out, the next due item or the unplug time. Scripts, queue and
 * logs belong to the device and are guarded by its mutex. A port holds a reference to the device,
 * so the device must outlive it, even for the close in its destructor.
 */
#include "link/fake_device.h"

#include <algorithm>
#include <cerrno>

namespace nuvro::testing {

class FakePort final : public link::DevicePort {
public:
    FakePort(FakeDevice& device, std::string path) : device_(device), path_(std::move(path)) {}
    ~FakePort() override { closePort(); }

    const std::string& path() const override { return path_; }

    std::optional<link::SerialError> openPort() override {
        std::lock_guard lock(device_.mutex_);
        // Looking up an unknown path creates its state with the default script, so a port nobody
        // configured still greets after 0.05 s.
        auto& state = device_.ports_[path_];
        if (state.openError) {
            return link::SerialError::openFailed(*state.openError);
        }
        open_ = true;
        state.openedAt = device_.clock_.steadyNow();
        state.greeted = false;
        state.answered = false;
        // The queue is shared by the device's ports, so an open drops what was queued for any of
        // them. A test has to inject its lines after the open.
        device_.pending_.clear();
        device_.events_.push_back({device_.clock_.steadyNow(), path_, "open"});
        return std::nullopt;
    }

    support::Result<std::string, link::SerialError> readChunk(int timeoutMs) override {
        if (!open_) {
            return link::SerialError::io(EBADF);
        }
        std::unique_lock lock(device_.mutex_);
        const double start = device_.clock_.steadyNow();
        device_.reads_.push_back({start, path_, timeoutMs});
        const double end = start + timeoutMs / 1000.0;
        for (;;) {
            const double now = device_.clock_.steadyNow();
            const auto& script = device_.ports_[path_].script;
            // Checked before the queue, so from the unplug time on a read fails even if a line is
            // due.
            if (script.unplugAt && now >= *script.unplugAt) {
                return link::SerialError::io(ENXIO);
            }
            std::string due = takeDue(now);
            // An empty result is a success: time ran out or a wake came. Clearing the flag even
            // when data is returned lets one read use up all wakes before it.
            if (!due.empty() || woken_ || now >= end) {
                woken_ = false;
                return due;
            }
            double wakeAt = end;
            for (const auto& p : device_.pending_) {
                wakeAt = std::min(wakeAt, p.due);
            }
            if (script.unplugAt) {
                wakeAt = std::min(wakeAt, *script.unplugAt);
            }
            device_.clock_.waitUntil(device_.readable_, lock, wakeAt);
        }
    }

    void wake() override {
        {
            // The flag stays set until a read returns, so a wake that comes between two reads ends
            // the next one without a wait.
            std::lock_guard lock(device_.mutex_);
            woken_ = true;
        }
        device_.wakeReaders();
    }

    std::optional<link::SerialError> writeLine(std::string_view text) override {
        if (!open_) {
            return link::SerialError::io(EBADF);
        }
        std::optional<double> stuckFrom;
        {
            std::lock_guard lock(device_.mutex_);
            // Copied out so that the mutex is free during the sleep below; onWrite also locks it,
            // and it is not recursive.
            stuckFrom = device_.ports_[path_].script.writesStuckFrom;
        }
        if (stuckFrom && device_.clock_.steadyNow() >= *stuckFrom) {
            device_.clock_.sleepFor(2.05);
            return link::SerialError::timedOut();
        }
        device_.onWrite(path_, std::string(text));
        return std::nullopt;
    }

    void pulseReset() override {
        if (!open_) {
            return;
        }
        device_.record(path_, "reset");
        device_.clock_.sleepFor(0.4);
    }

    void closePort() override {
        // The check keeps a close by hand followed by the destructor down to one "close" event.
        if (open_) {
            open_ = false;
            device_.record(path_, "close");
        }
    }

private:
    // Caller holds the device's mutex.
    std::string takeDue(double now) {
        std::string out;
        while (!device_.pending_.empty() && device_.pending_.front().due <= now) {
            // This refers into the queue, so the line must be copied out before pop_front. Two
            // lines due together come back as one chunk, "a\nb\n".
            const auto& item = device_.pending_.front();
            out += item.line;
            if (!item.raw) {
                out += '\n';
            }
            device_.pending_.pop_front();
        }
        return out;
    }

    FakeDevice& device_;
    std::string path_;
    bool open_ = false;
    bool woken_ = false;  // guarded by the device's mutex
};

void FakeDevice::setScript(const std::string& port, Script script) {
    {
        std::lock_guard lock(mutex_);
        ports_[port].script = std::move(script);
    }
    wakeReaders();  // an unplug from now on ends a read at once, as a real hang-up does
}

// The error stays set, so each later open of this port fails too, and a failed open leaves no
// event.
void FakeDevice::failOpen(const std::string& port, int err) {
    std::lock_guard lock(mutex_);
    ports_[port].openError = err;
}

void FakeDevice::inject(const std::string& line, double at) {
    {
        std::lock_guard lock(mutex_);
        queue({at, line});
    }
    wakeReaders();
}

void FakeDevice::injectBytes(const std::string& bytes, double at) {
    {
        std::lock_guard lock(mutex_);
        queue({at, bytes, true});
    }
    wakeReaders();
}

void FakeDevice::wakeReaders() {
    readable_.notify_all();
    clock_.nudge();
}

void FakeDevice::queue(Pending item) {
    auto it = pending_.begin();
    // Passing items with an equal due time keeps the order of arrival: "st" and "st2" share one
    // time and must come out in that order.
    while (it != pending_.end() && it->due <= item.due) {
        ++it;
    }
    pending_.insert(it, std::move(item));
}

std::unique_ptr<link::DevicePort> FakeDevice::makePort(const std::string& path) {
    return std::make_unique<FakePort>(*this, path);
}

void FakeDevice::record(const std::string& port, const std::string& what) {
    std::lock_guard lock(mutex_);
    events_.push_back({clock_.steadyNow(), port, what});
}

void FakeDevice::onWrite(const std::string& port, const std::string& line) {
    const double now = clock_.steadyNow();
    std::lock_guard lock(mutex_);
    events_.push_back({now, port, line});
    auto& state = ports_[port];
    const auto& script = state.script;
    const bool silent = script.silentFrom && now >= *script.silentFrom;
    if (!script.helloAfter || silent) {
        return;
    }
    auto reply = [&](const std::string& text, double at) { queue({at, text}); };
    if (line.starts_with(R"({"t":"hello")") && !state.greeted) {
        state.greeted = true;
        // With a port opened at 100 and helloAfter 0.05, a hello at 100.01 is answered at 100.05,
        // one at 101 at 101.01. Later hellos get no reply until the port is opened again.
        reply(script.hiLine, std::max(now + 0.01, state.openedAt + *script.helloAfter));
    } else if (line == R"({"t":"ping"})") {
        reply(R"({"t":"pong"})", now + 0.01);
    } else if (line == R"({"t":"stat"})") {
        reply(R"({"t":"st","bright":200,"pct":80})", now + 0.01);
        reply(R"({"t":"st2","fdown":1,"board":"fake"})", now + 0.01);
    }
}

std::vector<FakeDevice::Event> FakeDevice::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<FakeDevice::Read> FakeDevice::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::vector<std::string> FakeDevice::lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
        if (e.what != "open" && e.what != "close" && e.what != "reset") {
            out.push_back(e.what);
        }
    }
    return out;
}

std::vector<double> FakeDevice::timesOf(const std::string& what) const {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    for (const auto& e : events_) {
        if (e.what == what) {
            out.push_back(e.at);
        }
    }
    return out;
}

}  // namespace nuvro::testing
