#pragma once

#include "model/usage.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro::app {

// The user's choices, stored in the settings under their raw values. Each list is in the order
// pickers offer it.

enum class Edition { nuvro, plumo, vintle };
enum class CaseColor { terracotta, ember, graphite };
enum class MenuShows { both, eyes, number };
enum class MenuNumber { closest, claude5, claude7, openai };

inline constexpr std::array kEditions = {Edition::nuvro, Edition::plumo, Edition::vintle};
inline constexpr std::array kCaseColors = {CaseColor::terracotta, CaseColor::ember,
                                           CaseColor::graphite};
inline constexpr std::array kMenuShows = {MenuShows::both, MenuShows::eyes, MenuShows::number};
inline constexpr std::array kMenuNumbers = {MenuNumber::closest, MenuNumber::claude5,
                                            MenuNumber::claude7, MenuNumber::openai};

std::string_view rawValue(Edition value);
std::string_view rawValue(CaseColor value);
std::string_view rawValue(MenuShows value);
std::string_view rawValue(MenuNumber value);

/// Exact (case-sensitive) matches of a raw value; anything else gives none.
std::optional<Edition> editionFrom(std::string_view raw);
std::optional<CaseColor> caseColorFrom(std::string_view raw);
std::optional<MenuShows> menuShowsFrom(std::string_view raw);
std::optional<MenuNumber> menuNumberFrom(std::string_view raw);

/// "NUVRO", "NUVRO Plumo", "NUVRO Vintle".
std::string_view displayName(Edition value);
/// "Closest to a limit", "Claude 5-hour", "Claude week", "OpenAI".
std::string_view label(MenuNumber value);

/// An opaque sRGB colour, components out of 255.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
Rgb swatch(CaseColor value);

/// How a provider's figures are doing. `connected` carries the plan label (possibly empty),
/// `partial` and `notConnected` the source's reason text.
struct Connection {
    enum class Kind { connected, partial, notConnected, checking, off };
    Kind kind = Kind::checking;
    std::string text;

    static Connection connected(std::string text) { return {Kind::connected, std::move(text)}; }
    static Connection partial(std::string text) { return {Kind::partial, std::move(text)}; }
    static Connection notConnected(std::string text) {
        return {Kind::notConnected, std::move(text)};
    }
    static Connection checking() { return {Kind::checking, {}}; }
    static Connection off() { return {Kind::off, {}}; }

    /// Figures flow (live or from a fallback).
    bool hasFigures() const { return kind == Kind::connected || kind == Kind::partial; }
    bool operator==(const Connection& other) const {
        const bool carriesText =
            kind == Kind::connected || kind == Kind::partial || kind == Kind::notConnected;
        return kind == other.kind && (!carriesText || text == other.text);
    }
};
std::string_view kindName(Connection::Kind kind);

/// OpenAI's connection text while Codex holds no sign-in.
#if defined(__APPLE__)
inline constexpr std::string_view kNoCodexSignIn = "no Codex sign-in on this Mac";
#else
inline constexpr std::string_view kNoCodexSignIn = "no Codex sign-in on this computer";
#endif

/// Claude's connection after a usage poll: off when not shown, connected (with the plan label)
/// while live figures come, else partial with figures from the fallback or not connected, with
/// the source's `reason`.
Connection claudeConnection(bool shown, bool live, const std::optional<model::ProviderUsage>& usage,
                            const std::string& reason);
/// OpenAI's likewise: connected whenever there are figures, else why there are none (`problem`,
/// what the user must do, first).
Connection openaiConnection(bool shown, bool codexSignedIn,
                            const std::optional<model::ProviderUsage>& usage,
                            const std::string& problem = {});

/// Where the levels begin, in percent: the tray's colours and the near-limit notices share them.
inline constexpr double kAmberFrom = 75;
inline constexpr double kRedFrom = 90;
inline constexpr double kLimitFrom = 100;

/// How close a percentage is to its limit: amber from 75, red from 90, limit from 100; `unknown`
/// when there is no figure to tell. In this order, so that the highest of several levels is the
/// most pressing one and any known level outranks not knowing.
enum class Level { unknown, calm, amber, red, limit };
Level levelOf(double percent);

/// The window the menu-bar number follows.
struct MenuFigure {
    double pct;
    std::optional<double> reset;
    bool stale = false;  ///< every figure shown is a fallback's or old
    bool operator==(const MenuFigure&) const = default;
};

/// Picks the menu-bar window from the figures the user shows, as they stand at wall-clock
/// `now`: `closest` takes the window that binds (`bindingWindow`) of each provider and the
/// higher of the two (Claude's on a tie); `openai` falls back from the 5-hour window to the
/// long one.
std::optional<MenuFigure> menuWindow(MenuNumber number,
                                     const std::optional<model::ProviderUsage>& claude,
                                     const std::optional<model::ProviderUsage>& openai,
                                     bool showClaude, bool showOpenAI, double now);

}  // namespace nuvro::app
