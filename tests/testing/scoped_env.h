#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace nuvro::testing {

/// Sets (or, with no value, unsets) one environment variable for the life of the object, then
/// puts the old value back. Only for tests that run no other threads reading the environment.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> old_;
};

/// Sets the local time zone (`TZ`) for the life of the object and makes the C library read it
/// at once, both ways. Same thread rule as `ScopedEnv`.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) {
        env_.emplace("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone() {
        env_.reset();
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> env_;
};

}  // namespace nuvro::testing
