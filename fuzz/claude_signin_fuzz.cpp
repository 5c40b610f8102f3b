// Claude Code's sign-in file with arbitrary contents, read and written back the way a renewal
// does: whatever was read must survive the save unchanged, in a file only its owner can read,
// with no temporary copy left beside it.
#include "fuzz_support.h"
#include "sources/claude/claude_signin.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace nuvro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& folder = fuzz::scratchFolder();
    const auto file = folder / sources::kClaudeCredentialsFile;
    fuzz::writeFile(file, fuzz::asText(data, size));
    sources::NoSecretStore noStore;

    const sources::ClaudeSignIn first = sources::readClaudeSignIn(noStore, folder);
    NUVRO_FUZZ_CHECK(!first.inKeychain && !first.account);
    if (!first.document) {
        NUVRO_FUZZ_CHECK(first.origin == sources::kClaudeNotSignedIn);
        return 0;
    }
    NUVRO_FUZZ_CHECK(first.origin == "file");
    NUVRO_FUZZ_CHECK(first.document->is_object());

    const auto section = sources::oauthSection(*first.document);
    NUVRO_FUZZ_CHECK(section.is_object());
    if (const auto token = sources::oauthAccessToken(*first.document)) {
        NUVRO_FUZZ_CHECK(section.at("accessToken") == *token);
    }

    // Without a secret store a keychain write cannot succeed; the file must stay as it was.
    NUVRO_FUZZ_CHECK(!sources::saveClaudeSignIn(noStore, folder, *first.document, true, "someone"));
    NUVRO_FUZZ_CHECK(fuzz::readFile(file) == fuzz::asText(data, size));

    NUVRO_FUZZ_CHECK(
        sources::saveClaudeSignIn(noStore, folder, *first.document, false, std::nullopt));
    NUVRO_FUZZ_CHECK(fuzz::readFile(file) == first.document->dump());
    struct stat st {};
    NUVRO_FUZZ_CHECK(::stat(file.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600);
    auto temporary = file;
    temporary += ".nuvro";
    NUVRO_FUZZ_CHECK(::stat(temporary.c_str(), &st) != 0);

    const sources::ClaudeSignIn second = sources::readClaudeSignIn(noStore, folder);
    NUVRO_FUZZ_CHECK(second.origin == "file");
    NUVRO_FUZZ_CHECK(second.document == first.document);
    return 0;
}
