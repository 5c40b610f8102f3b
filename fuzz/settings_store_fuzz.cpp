// The settings store's load on an arbitrary settings file: every getter answers by the stored
// value's JSON type, the host getters always give a usable host, and the first change after the
// load keeps what the file held (its other keys, or the unusable file itself, moved aside).
#include "fuzz_support.h"
#include "model/json_parse.h"
#include "support/settings_store.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using nlohmann::json;
using namespace nuvro;
namespace fs = std::filesystem;

// These keys are asked for whether or not the file holds them, which covers the absent case. Keys
// found in the file are checked separately.
constexpr std::string_view kKnownKeys[] = {support::kEditionKey,
                                           support::kFrontKey,
                                           support::kBackKey,
                                           support::kMenuShowsKey,
                                           support::kMenuNumberKey,
                                           support::kShowClaudeKey,
                                           support::kShowOpenAIKey,
                                           support::kOpenAtLoginKey,
                                           support::kWelcomeDoneKey,
                                           support::kNeverMoveKey,
                                           support::kClaudeWeeklyAnchorKey,
                                           support::kClaudeAPIHostKey,
                                           support::kClaudeAuthHostKey,
                                           support::kChatGPTHostKey,
                                           support::kMakerHostKey,
                                           support::kClaudeOAuthClientIdKey};

// Compares the three typed getters with the parsed file. At most one may answer for a key: a
// stored 3 is a number, 3.0, but neither a flag nor a text, and a stored null, list or object
// gives no answer from any of them.
void checkKey(const support::SettingsStore& store, const json& values, std::string_view key) {
    const auto it = values.is_object() ? values.find(key) : values.end();
    // `values` is null for an unusable file. Then `stored` stays null and every getter must answer
    // with nothing.
    const json* stored = values.is_object() && it != values.end() ? &*it : nullptr;

    const auto flag = store.boolean(key);
    NUVRO_FUZZ_CHECK(flag.has_value() == (stored != nullptr && stored->is_boolean()));
    NUVRO_FUZZ_CHECK(!flag || *flag == stored->get<bool>());
    const auto number = store.number(key);
    NUVRO_FUZZ_CHECK(number.has_value() == (stored != nullptr && stored->is_number()));
    NUVRO_FUZZ_CHECK(!number || *number == stored->get<double>());
    const auto text = store.string(key);
    NUVRO_FUZZ_CHECK(text.has_value() == (stored != nullptr && stored->is_string()));
    NUVRO_FUZZ_CHECK(!text || *text == stored->get_ref<const std::string&>());
}

void checkHost(const std::string& host) {
    // Must come first, since `back()` on an empty string is undefined.
    NUVRO_FUZZ_CHECK(!host.empty());
    NUVRO_FUZZ_CHECK(host.back() != '/');
}

std::vector<fs::path> corruptCopies(const fs::path& folder) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // `rfind` with position 0 looks only at the start of the name, so this is a prefix test.
        if (entry.path().filename().string().rfind("settings.json.corrupt-", 0) == 0) {
            copies.push_back(entry.path());
        }
    }
    return copies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::asText(data, size);
    const fs::path folder = fuzz::scratchFolder() / "settings";
    std::error_code ec;
    // Copies left by an earlier input would spoil the count below, so each run starts with an
    // empty folder.
    fs::remove_all(folder, ec);
    fs::create_directory(folder);
    const fs::path file = folder / "settings.json";
    fuzz::writeFile(file, text);

    // What the store may read: a JSON object without NUL bytes, nested no deeper than the
    // program reads anything from outside. Anything else gives an empty store.
    const json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A failed parse gives a discarded value, which is not an object. Empty input therefore counts
    // as unusable too.
    const bool readable = parsed.is_object() && text.find('\0') == std::string_view::npos &&
                          model::jsonNestingWithin(text);
    const json values = readable ? parsed : json();
    {
        // The store lives only in this block, so the checks after it see what it left on disk once
        // it is gone.
        support::SettingsStore store(file);
        for (const auto key : kKnownKeys) {
            checkKey(store, values, key);
        }
        if (values.is_object()) {
            for (auto it = values.begin(); it != values.end(); ++it) {
                // The file's own keys may be any text, including ones the program does not know.
                checkKey(store, values, it.key());
            }
        }
        checkHost(store.claudeAPIHost());
        checkHost(store.claudeAuthHost());
        checkHost(store.chatGPTHost());
        checkHost(store.makerHost());
        NUVRO_FUZZ_CHECK(!store.claudeOAuthClientId().empty());

        // The first change after the load. It must succeed for an unusable file as well, and it
        // triggers what is checked below.
        NUVRO_FUZZ_CHECK(store.setBoolean(support::kWelcomeDoneKey, true));
    }

    const auto copies = corruptCopies(folder);
    if (readable) {
        NUVRO_FUZZ_CHECK(copies.empty());
        // A readable file keeps all its members and gains or overwrites just this one. Comparing
        // parsed values leaves spacing and member order out of it.
        json expected = values;
        expected[std::string(support::kWelcomeDoneKey)] = true;
        NUVRO_FUZZ_CHECK(json::parse(fuzz::readFile(file), nullptr, false) == expected);
    } else {
        // The count is checked before `front()` is used. The moved file must hold the input byte
        // for byte.
        NUVRO_FUZZ_CHECK(copies.size() == 1);
        NUVRO_FUZZ_CHECK(fuzz::readFile(copies.front()) == text);
        // The nested braces build an object with one member, because nlohmann reads a pair that
        // begins with a text as key and value. Nothing from the unusable file may carry over.
        NUVRO_FUZZ_CHECK(json::parse(fuzz::readFile(file), nullptr, false) ==
                         json{{std::string(support::kWelcomeDoneKey), true}});
    }
    return 0;
}
