/*
 * Checks how an update is chosen from a feed and how an app bundle is moved into its install
 * place. One table of feed bodies runs twice: straight through releaseFromFeed, then over HTTP
 * from a loopback server through UpdateChecker. The checker hands its result to a ManualQueue, so
 * a test first waits for the request and then drains the queue to see it. The move tests do real
 * file operations below a temporary directory, while FakeDesktop answers the question, plays the
 * trash and records the relaunch.
 */
#include "app/update/installer.h"

#include "testing/loopback_server.h"
#include "testing/manual_queue.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::app {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::ManualQueue;
using testing::readFile;
using testing::Reply;
using testing::TempDir;
using testing::writeFile;

// Digit runs compare as numbers: 1.0b2 and 1.0b10 agree up to the last run, where 2 is below 10,
// so the result is -1 even though the character 2 sorts after 1. A text that ends first orders
// before the longer one, which makes 1.9-beta later than 1.9 and puts the empty version before 0.
TEST(CompareVersions, ordersDigitRunsByValueAndTheRestByCharacter) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.9", "1.10", -1},
        {"1.10", "1.10", 0},
        {"1.2", "1.2.0", -1},  // the longer text orders after
        {"0.1", "0.1.1", -1},
        {"2", "10", -1},
        {"1.01", "1.1", 0},  // leading zeros do not count
        {"1.0b2", "1.0b10", -1},
        {"1.2a", "1.2b", -1},
        {"99999999999999999999.1", "100000000000000000000.0", -1},  // beyond 64 bits
        {"", "0", -1},
        {"1.9", "1.9-beta", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        // The result must be exactly -1, 0 or 1; another negative or positive number would fail
        // here. The swapped call below requires the mirrored answer, so a comparison that is right
        // in one direction only is caught.
        EXPECT_EQ(compareVersions(c.a, c.b), c.order);
        EXPECT_EQ(compareVersions(c.b, c.a), -c.order);
    }
}

// In expected, nullopt means that no update is offered, whether the feed is unusable or its
// version is simply not newer than the running one.
struct FeedCase {
    const char* name;
    std::string body;
    std::string running;
    std::optional<Release> expected;
};

const std::string kURL = "https://get.example/NUVRO-Link-1.10.dmg";

// Shared by the direct parser test and the HTTP test, so a new case is checked both ways. The
// script URL needs the R"J( delimiter because its text contains a closing parenthesis followed by
// a quote, which would end a plain raw string early.
std::vector<FeedCase> feedCases() {
    return {
        {"1.9 running, 1.10 offered: newer",
         R"({"version":"1.10","url":")" + kURL + R"(","notes":"Faster."})", "1.9",
         Release{"1.10", kURL, "Faster."}},
        {"same version: none", R"({"version":"1.9","url":")" + kURL + R"("})", "1.9", std::nullopt},
        {"older version: none", R"({"version":"1.8","url":")" + kURL + R"("})", "1.9",
         std::nullopt},
        {"1.2.0 after 1.2", R"({"version":"1.2.0","url":")" + kURL + R"("})", "1.2",
         Release{"1.2.0", kURL, ""}},
        {"notes missing: empty", R"({"version":"2","url":")" + kURL + R"("})", "1.9",
         Release{"2", kURL, ""}},
        {"notes a number: empty", R"({"version":"2","url":")" + kURL + R"(","notes":5})", "1.9",
         Release{"2", kURL, ""}},
        {"version a number", R"({"version":2,"url":")" + kURL + R"("})", "1.9", std::nullopt},
        {"url not a URL", R"({"version":"2","url":"not a url"})", "1.9", std::nullopt},
        {"url missing", R"({"version":"2"})", "1.9", std::nullopt},
        {"url over plain http", R"({"version":"2","url":"http://get.example/a.dmg"})", "1.9",
         std::nullopt},
        {"url of another scheme", R"({"version":"2","url":"file:///Applications/Calculator.app"})",
         "1.9", std::nullopt},
        {"url of a script scheme", R"J({"version":"2","url":"javascript:alert(1)"})J", "1.9",
         std::nullopt},
        {"https without a host", R"({"version":"2","url":"https:///path"})", "1.9", std::nullopt},
        {"https with a user name", R"({"version":"2","url":"https://get.example@evil.example/"})",
         "1.9", std::nullopt},
        {"not an object", R"(["version","2"])", "1.9", std::nullopt},
        {"not JSON", "<html>busy</html>", "1.9", std::nullopt},
        {"empty body", "", "1.9", std::nullopt},
    };
}

TEST(ReleaseFromFeed, acceptsOnlyANewerVersionWithAnHttpsURL) {
    for (const FeedCase& c : feedCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(releaseFromFeed(c.body, c.running), c.expected);
    }
}

class UpdateCheckTest : public ::testing::Test {
protected:
    // Without a version the checker is built by its shorter constructor and uses its own default
    // for the running version.
    std::unique_ptr<UpdateChecker> checker(std::optional<std::string> version = std::nullopt) {
        auto host = [base = server.baseURL()] { return base; };
        return version ? std::make_unique<UpdateChecker>(main, host, *version)
                       : std::make_unique<UpdateChecker>(main, host);
    }

    // Runs one check to the end and gives every result the completion received.
    std::vector<std::optional<Release>> check(UpdateChecker& updates) {
        // The completion holds this local by reference, so it has to run before the function
        // returns. A vector is used instead of a single value so that no call, one call and
        // repeated calls can be told apart.
        std::vector<std::optional<Release>> results;
        updates.checkForUpdate([&results](std::optional<Release> r) { results.push_back(r); });
        // Once this returns the request is over, yet the result must still be sitting in the
        // queue; a completion called directly from the worker would already have filled the
        // vector.
        updates.waitForChecks();
        EXPECT_TRUE(results.empty()) << "the result waits for the main queue";
        main.drain();
        // The second drain picks up anything queued late, so a result delivered twice shows up as
        // two entries.
        main.drain();
        return results;
    }

    LoopbackServer server;
    ManualQueue main;
};

TEST_F(UpdateCheckTest, feedCasesOverHttpWhateverTheStatus) {
    // The expected release is the same for both statuses: a usable body counts even when it
    // arrives with a 500.
    for (int status : {200, 500}) {
        for (const FeedCase& c : feedCases()) {
            SCOPED_TRACE(std::string(c.name) + " with status " + std::to_string(status));
            server.route("GET", "/link/mac.json", Reply{status, c.body});
            auto updates = checker(c.running);
            // The braces build a vector with one element. For a case without an update that is one
            // nullopt, which differs from an empty vector, so the completion must be called even
            // when there is nothing to offer.
            EXPECT_EQ(check(*updates), std::vector<std::optional<Release>>{c.expected});
        }
    }
}

TEST_F(UpdateCheckTest, sendsTheUserAgentAndAsksForNoCachedCopy) {
    // Version 999 is there to be newer than whatever this build reports, since the checker is made
    // without a version of its own.
    server.route("GET", "/link/mac.json", Reply{200, R"({"version":"999","url":")" + kURL + "\"}"});
    auto updates = checker();
    const std::vector<std::optional<Release>> expected{Release{"999", kURL, ""}};
    EXPECT_EQ(check(*updates), expected);

    const auto requests = server.requests();
    // An assertion that stops the test, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/link/mac.json");
    EXPECT_EQ(requests[0].header("User-Agent"), "NUVRO-Link-Mac/" + appVersion());
    // A count of one rules out a second, default User-Agent sent next to the app's own.
    EXPECT_EQ(requests[0].headerCount("User-Agent"), 1u);
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
}

TEST_F(UpdateCheckTest, failuresGiveNoneExactlyOnce) {
    // Port 1 on the local machine is expected to have no listener, so this covers a connection
    // that fails before any HTTP answer exists.
    auto unreachable = std::make_unique<UpdateChecker>(
        main, [] { return std::string("http://127.0.0.1:1"); }, "1.0");
    EXPECT_EQ(check(*unreachable), std::vector<std::optional<Release>>{std::nullopt});

    auto noRoute = checker("1.0");  // the server answers 404 with an empty body
    EXPECT_EQ(check(*noRoute), std::vector<std::optional<Release>>{std::nullopt});
}

TEST_F(UpdateCheckTest, requestRunsOffTheCallingThread) {
    std::promise<void> callerReturned;
    auto returned = callerReturned.get_future().share();
    // Atomic because the server's handler writes it while the test thread reads it.
    std::atomic<bool> answeredAfterReturn{false};
    server.route("GET", "/link/mac.json", [&](const testing::ReceivedRequest&) {
        // The handler holds back its answer until the caller has got past checkForUpdate. If the
        // request ran on the calling thread, the promise could not be fulfilled meanwhile; the
        // wait would time out after 10 seconds and store false, so the test fails instead of
        // hanging.
        answeredAfterReturn =
            returned.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return Reply{200, R"({"version":"999","url":")" + kURL + "\"}"};
    });
    auto updates = checker("1.0");
    int calls = 0;
    updates->checkForUpdate([&calls](std::optional<Release>) { ++calls; });
    // Must come before waitForChecks, which would otherwise wait on a handler that is itself
    // waiting for this promise.
    callerReturned.set_value();
    updates->waitForChecks();
    main.drain();
    EXPECT_TRUE(answeredAfterReturn);
    EXPECT_EQ(calls, 1);
}

// ---- Move into Applications ----

TEST(ShouldOfferMove, onlyOutsideTheApplicationsFoldersAndNeverForDevelopmentBuilds) {
    struct Case {
        const char* bundle;
        bool neverMove;
        bool offer;
    };
    // Folders match by whole path components: ApplicationsOld is not Applications, and a home
    // whose name merely begins with the user's name is a different home. A path through
    // Build/Products or through Xcode is enough on its own to suppress the offer.
    const Case cases[] = {
        {"/Users/ann/Downloads/NUVRO Link.app", false, true},
        {"/Users/ann/Downloads/NUVRO Link.app", true, false},
        {"/Applications/NUVRO Link.app", false, false},
        {"/Users/ann/Applications/NUVRO Link.app", false, false},
        {"/Users/anna/Applications/NUVRO Link.app", false, true},  // someone else's folder
        {"/ApplicationsOld/NUVRO Link.app", false, true},
        {"/Users/ann/Library/Developer/Xcode/DerivedData/N/Build/Products/Debug/NUVRO Link.app",
         false, false},
        {"/Users/ann/src/Build/Products/Release/NUVRO Link.app", false, false},
        {"/Users/ann/Xcode/NUVRO Link.app", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        EXPECT_EQ(shouldOfferMove(c.bundle, "/Users/ann", c.neverMove), c.offer);
    }
}

// Stands in for the desktop: the tests set accept and trashFails beforehand and read the recorded
// calls afterwards.
class FakeDesktop final : public MoveDesktop {
public:
    explicit FakeDesktop(fs::path trash) : trash_(std::move(trash)) {}

    bool askToMove() override { return accept; }
    void endOtherCopies() override { ++othersEnded; }
    // Returns nullopt on success and the reason on failure. A refusal comes before anything is
    // recorded or moved, so the old copy stays in place.
    std::optional<std::string> moveToTrash(const fs::path& path) override {
        if (trashFails) {
            return "trash refused";
        }
        trashed.push_back(path);
        fs::create_directories(trash_);
        // A real rename, so the destination is truly free for the new bundle. This overload throws
        // on failure, and a second non-empty bundle of the same name could not replace the first
        // in the trash.
        fs::rename(path, trash_ / path.filename());
        return std::nullopt;
    }
    void showMoveFailure(const std::string& text) override { failures.push_back(text); }
    void relaunch(const fs::path& installed) override { relaunched.push_back(installed); }

    bool accept = true;
    bool trashFails = false;
    int othersEnded = 0;
    std::vector<fs::path> trashed;
    std::vector<std::string> failures;
    std::vector<fs::path> relaunched;

private:
    fs::path trash_;
};

class MoveOfferTest : public ::testing::Test {
protected:
    bool offer(const fs::path& bundle) {
        return runMoveOffer(bundle, dir / "home", false, destination, desktop,
                            [this](std::string line) { logLines.push_back(std::move(line)); });
    }

    // Must stay the first member: destination and desktop are initialised from it, and members are
    // initialised in the order of their declaration.
    TempDir dir;
    fs::path destination = dir / "Applications/NUVRO Link.app";
    FakeDesktop desktop{dir / "Trash"};
    std::vector<std::string> logLines;
};

TEST_F(MoveOfferTest, movesOverAnOlderCopyAndRelaunches) {
    const fs::path bundle = dir / "Downloads/NUVRO Link.app";
    writeFile(bundle / "Contents/Info.plist", "new");
    writeFile(destination / "Contents/Info.plist", "old");

    EXPECT_TRUE(offer(bundle));
    EXPECT_EQ(desktop.othersEnded, 1);
    // The older copy goes to the trash and is not deleted, so its content can still be read there
    // below.
    EXPECT_EQ(desktop.trashed, std::vector<fs::path>{destination});
    EXPECT_EQ(readFile(dir / "Trash/NUVRO Link.app/Contents/Info.plist"), "old");
    EXPECT_EQ(readFile(destination / "Contents/Info.plist"), "new");
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_EQ(logLines, std::vector<std::string>{"installed into " + destination.string()});
    EXPECT_EQ(desktop.relaunched, std::vector<fs::path>{destination});
    // With -c, the shell takes the argument after the script as $0. Passing the path that way,
    // quoted inside the script, keeps the space in the bundle's name from splitting it. The extra
    // parentheses around the vector stop the macro from splitting its arguments at the commas.
    EXPECT_EQ(
        relaunchArguments(destination),
        (std::vector<std::string>{"-c", "sleep 1; /usr/bin/open \"$0\"", destination.string()}));
}

// macOS may run a downloaded app from a read-only translocated path, so the source cannot be
// relied on to be removable. A path through AppTranslocation is therefore copied, and the source
// keeps its content.
TEST_F(MoveOfferTest, translocatedBundleIsCopiedAndLeftAlone) {
    const fs::path bundle = dir / "private/var/folders/AppTranslocation/X/d/NUVRO Link.app";
    writeFile(bundle / "Contents/Info.plist", "new");

    EXPECT_TRUE(offer(bundle));
    EXPECT_EQ(readFile(destination / "Contents/Info.plist"), "new");
    EXPECT_EQ(readFile(bundle / "Contents/Info.plist"), "new");
}

TEST_F(MoveOfferTest, declinedOrFailedMoveKeepsRunningFromWhereItIs) {
    const fs::path bundle = dir / "Downloads/NUVRO Link.app";
    writeFile(bundle / "Contents/Info.plist", "new");
    writeFile(destination / "Contents/Info.plist", "old");

    desktop.accept = false;
    EXPECT_FALSE(offer(bundle));
    // Declining must come before any side effect: the other running copies are left alone.
    EXPECT_EQ(desktop.othersEnded, 0);

    // Now the user agrees but the trash refuses. The offer still returns false, and the message
    // carries the trash's reason in parentheses after the manual instructions.
    desktop.accept = true;
    desktop.trashFails = true;
    EXPECT_FALSE(offer(bundle));
    EXPECT_EQ(desktop.failures,
              std::vector<std::string>{"Drag NUVRO Link into your Applications folder in Finder, "
                                       "then open it from there.\n\n(trash refused)"});
    EXPECT_EQ(readFile(bundle / "Contents/Info.plist"), "new");
    EXPECT_EQ(readFile(destination / "Contents/Info.plist"), "old");
    // Neither attempt may relaunch or log an install, since these lists have collected from both
    // offers.
    EXPECT_TRUE(desktop.relaunched.empty());
    EXPECT_TRUE(logLines.empty());
}

#if !defined(__APPLE__)
// The question would be accepted, so the false result comes from offerMove itself and not from the
// user's answer.
TEST_F(MoveOfferTest, linuxNeverOffersTheMove) {
    const fs::path bundle = dir / "Downloads/NUVRO Link.app";
    writeFile(bundle / "Contents/Info.plist", "new");
    desktop.accept = true;
    EXPECT_FALSE(offerMove(bundle, desktop));
    EXPECT_TRUE(fs::exists(bundle));
}
#endif

}  // namespace
}  // namespace nuvro::app
