/*
 * Turns the command line into an Options value or a one-line error. Two tables drive the work: one
 * maps options with a value to a setter that stores and checks it, the other maps plain flags to
 * the bool member they switch on. The parser looks each argument up in the flags first, then in
 * the value options, and stops at the first error. Rules that involve two options are checked
 * after the loop.
 */
#include "sim/options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace nuvro::sim {
namespace {

using Error = std::string;

// The whole text must be a finite number of at least 0: "1.5" and "1e3" pass, while "", "1.5s" and
// "-1" do not. The isfinite() test is needed because from_chars also reads "inf" and "nan".
std::optional<double> parseSeconds(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

// An option that takes a value stores it through `set`, which answers false for a bad value.
struct ValueOption {
    // The setter may already have stored a bad value when it answers false. That has no effect,
    // because the parser then returns an error and drops the whole Options.
    std::function<bool(Options&, const std::string&)> set;
    // Completes the error messages, as in "--battery needs a value: 0 or 1".
    const char* expected;
};

// A bad text leaves the field empty. "--text-rate" uses this too, although its value is a rate,
// and reads the field only after a true answer, since an empty optional must not be dereferenced.
bool setSeconds(std::optional<double>& field, const std::string& text) {
    field = parseSeconds(text);
    return field.has_value();
}

// The table is built on the first call and shared afterwards. A new option with a value needs an
// entry here and a line in the help text, which is not generated from the table.
const std::map<std::string, ValueOption>& valueOptions() {
    static const std::map<std::string, ValueOption> options = {
        {"--firmware",
         {[](Options& o, const std::string& v) {
              o.firmware = v;
              return true;
          },
          "a text"}},
        {"--battery",
         {[](Options& o, const std::string& v) {
              // "0" and any bad text both store false; the returned value is what tells them
              // apart.
              o.battery = v == "1";
              return v == "0" || v == "1";
          },
          "0 or 1"}},
        {"--icons",
         {[](Options& o, const std::string& v) {
              o.icons = v;
              // The length is tested first, so both characters exist when they are read. "10"
              // passes; "1", "012" and "1x" fail.
              return v.size() == 2 && (v[0] == '0' || v[0] == '1') && (v[1] == '0' || v[1] == '1');
          },
          "two characters, each 0 or 1"}},
        {"--link",
         {[](Options& o, const std::string& v) {
              o.link = v;
              return !v.empty();
          },
          "a path"}},
        {"--icon-dir",
         {[](Options& o, const std::string& v) {
              o.iconDir = v;
              return !v.empty();
          },
          "a folder"}},
        {"--log",
         {[](Options& o, const std::string& v) {
              o.logFile = v;
              return !v.empty();
          },
          "a file"}},
        {"--stop-after",
         {[](Options& o, const std::string& v) { return setSeconds(o.stopAfter, v); }, "seconds"}},
        {"--drop-after",
         {[](Options& o, const std::string& v) { return setSeconds(o.dropAfter, v); }, "seconds"}},
        {"--replug-after",
         {[](Options& o, const std::string& v) { return setSeconds(o.replugAfter, v); },
          "seconds"}},
        {"--hi-delay",
         {[](Options& o, const std::string& v) { return setSeconds(o.hiDelay, v); }, "seconds"}},
        {"--exit-after",
         {[](Options& o, const std::string& v) { return setSeconds(o.exitAfter, v); }, "seconds"}},
        {"--text-rate",
         {[](Options& o, const std::string& v) {
              // More than a few thousand lines a second would only measure the terminal.
              return setSeconds(o.textRate, v) && *o.textRate > 0 && *o.textRate <= 5000;
          },
          "lines per second, above 0 and at most 5000"}},
    };
    return options;
}

// Maps each name to a pointer to a bool member, so a single assignment in the parser serves all
// flags. Two names may share a member, as "-h" and "--help" do.
const std::map<std::string, bool Options::*>& flagOptions() {
    static const std::map<std::string, bool Options::*> flags = {
        {"--silent", &Options::silent},  {"--garbage", &Options::garbage},
        {"--no-read", &Options::noRead}, {"--help", &Options::help},
        {"-h", &Options::help},
    };
    return flags;
}

}  // namespace

// An option given twice keeps its last value, and a flag given twice stays on. There are no
// positional arguments, so a bare word ends as an unknown option.
support::Result<Options, std::string> parseOptions(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Splits at the first "=" only: "--link=/tmp/a=b" gives the name "--link" and the value
        // "/tmp/a=b". Names with a single dash are not split, so "-h=1" is an unknown option.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            // The value has to be copied out before the next line cuts it off the name.
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        if (auto flag = flagOptions().find(name); flag != flagOptions().end()) {
            // "--silent=1" is refused, as is "--silent=0", rather than read as a yes or no.
            if (inlineValue) {
                return Error(name + " takes no value");
            }
            options.*(flag->second) = true;
            continue;
        }
        auto option = valueOptions().find(name);
        if (option == valueOptions().end()) {
            // Quotes the argument as typed, including any "=value" part that was cut from the
            // name.
            return Error("unknown option " + args[i] + " (see --help)");
        }
        std::string value;
        // An inline value may be empty and still counts as given. "--log=" reaches the setter,
        // which refuses it, while "--firmware=" stores an empty text.
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Moving the index on keeps the loop from reading the value as an option. The next
            // argument is taken whatever it looks like: "--link --silent" stores "--silent" as the
            // path.
            value = args[++i];
        } else {
            return Error(name + " needs a value: " + option->second.expected);
        }
        if (!option->second.set(options, value)) {
            std::string message = "bad value for " + name;
            message += ": \"" + value + "\" (expected " + option->second.expected + ")";
            return Error(message);
        }
    }
    // Checked after the loop so that the two options may come in either order. The replug time
    // counts from the drop and means nothing without one.
    if (options.replugAfter && !options.dropAfter) {
        return Error("--replug-after needs --drop-after");
    }
    return options;
}

// The defaults quoted here (sim-1.0, 0 and 00) are typed by hand and must be kept in step with the
// initial values in Options.
std::string helpText() {
    return R"(nuvro-sim: a NUVRO device on a pseudo-terminal, for trying NUVRO Link without the device
and for its integration tests.

Usage: nuvro-sim [options]

It opens a pseudo-terminal, prints "port: /dev/pts/N" as its first line and answers the host's
lines there as the device does: "hello" -> "hi", "ping" -> "pong", "stat" -> "st" and "st2".
Settings sent by the host ("cfg", "bright N", "pers ...", "sound on|off", "imu facedown on|off")
change the status it reports; icon pieces are put together into 64x64 grey icons. Every line
received is printed as "HH:MM:SS.mmm < line", every line sent as "HH:MM:SS.mmm > line", other
events as "HH:MM:SS.mmm * what happened".

Device:
  --firmware TEXT       firmware version in "hi" (default sim-1.0)
  --battery 0|1         the device has a battery (default 0)
  --icons XY            initial icon states, claude then openai, each 0 or 1 (default 00)
  --icon-dir DIR        write each finished icon as DIR/<provider>.pgm (and .png where built
                        with stb); a cleared icon's files are removed

Port:
  --link PATH           keep a symlink PATH -> the port (replaced if it exists, removed on exit
                        and while unplugged), so the host can use a stable NUVRO_PORT
  --log FILE            also append the transcript to FILE

Faults (SECONDS count from the start unless said otherwise; fractions allowed):
  --silent              read and print everything, never answer
  --stop-after SECONDS  answer normally, then go silent
  --drop-after SECONDS  close the port: the host sees the device unplugged
  --replug-after SECONDS
                        that long after the drop, a new port appears (the link follows it)
  --garbage             before the first reply on a port: a line of invalid UTF-8, then 9000
                        bytes without a line feed, a pause, then normal lines
  --text-rate N         also send N free-text lines per second ("[dbg] tick 42")
  --no-read             never read the port, so the host's writes block once the buffer fills
  --hi-delay SECONDS    answer the first greeting on a port only after SECONDS; replies to
                        lines arriving meanwhile wait behind it
  --exit-after SECONDS  end the program

  -h, --help            this text

Silence (--silent, --stop-after) stops replies only; --text-rate lines keep coming, which gives a
device that is alive but does not answer. SIGINT, SIGTERM and SIGHUP end the program and remove
the link.

Example: run the host against the simulator, in two terminals:
  nuvro-sim --link /tmp/nuvro-port --battery 1 --icon-dir /tmp/nuvro-icons
  NUVRO_PORT=/tmp/nuvro-port nuvro-link --headless
)";
}

}  // namespace nuvro::sim
