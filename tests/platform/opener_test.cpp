/*
 * Checks which URLs count as web pages and how the Linux and macOS openers pass on a page or a
 * file. The command line tools are shell scripts that record their arguments, so a test compares
 * exactly what reached them; the file manager is a QObject exported on a private bus. On Linux a
 * file is shown through the bus, and the tool gets its folder when no file manager answers. URLs
 * and paths carry semicolons, quotes, spaces and `$(...)`, so that a trip through a shell or a
 * split into words would change the record.
 */
#include "platform/opener.h"

#include "qt_test_support.h"
#include "testing/temp_dir.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nuvro::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// A fake of `xdg-open` or `open` in `folder`: records its arguments, one per line, in
// `folder/args` (renamed into place, so a reader never sees half of it).
void writeFakeTool(const fs::path& folder, const std::string& name) {
    // printf repeats its format for each argument, so `-R` and a path give two lines. The folder
    // stands in single quotes within the script, so its path must not contain one.
    const std::string out = folder.string();
    testing::writeScript(folder / name, "printf '%s\\n' \"$@\" > '" + out + "/args.tmp'\nmv '" +
                                            out + "/args.tmp' '" + out + "/args'\n");
}

std::string recordedArgs(const fs::path& folder) {
    // The tool may still be running when the opener returns, hence the wait. It is EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(testing::waitForFile(folder / "args"));
    return readFile(folder / "args");
}

LinuxOpenerConfig linuxConfig(const TempDir& dir) {
    LinuxOpenerConfig config;
    // No test creates `empty`, so the search has to go on past a folder that does not exist.
    config.searchPath = (dir / "empty").string() + ":" + (dir / "bin").string();
    return config;
}

TEST(OpenableUrl, admitsWebPagesOnly) {
    struct Case {
        std::string url;
        std::optional<std::string> opened;
    };
    // nullopt means refused. The scheme comes back in lower case, as the `HTTPS` row shows, while
    // path, query and fragment stay as given. A web scheme alone is not enough: a missing host, a
    // space or a newline is refused too.
    const Case cases[] = {
        {"https://nuvro.example/setup", "https://nuvro.example/setup"},
        {"HTTPS://nuvro.example/link/mac.json?x=1#top",
         "https://nuvro.example/link/mac.json?x=1#top"},
        {"http://127.0.0.1:8080/page", "http://127.0.0.1:8080/page"},
        {"https://nuvro.example/a;b$(c)", "https://nuvro.example/a;b$(c)"},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"x-terminal://run", std::nullopt},
        {"ftp://nuvro.example/file", std::nullopt},
        {"https:///no-host", std::nullopt},
        {"https://nuvro.example/two words", std::nullopt},
        {"https://nuvro.example/\nline", std::nullopt},
        {"-a Calculator", std::nullopt},
        {"/usr/bin/xterm", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openableUrl(c.url), c.opened) << c.url;
    }
}

TEST(Openers, handAWebPageToTheToolIntactAndRefuseOtherUrls) {
    TempDir dir;
    writeFakeTool(dir / "bin", "xdg-open");
    writeFakeTool(dir / "bin", "open");
    LinuxOpener linuxOpener(linuxConfig(dir));
    MacOpener macOpener((dir / "bin" / "open").string());
    // Escapes must arrive undecoded: `%20` turned into a space would no longer match.
    const std::string url = "https://nuvro.example/setup;rm%20-rf?a=$(touch%20pwned)&b='c'";

    for (Opener* opener : std::initializer_list<Opener*>{&linuxOpener, &macOpener}) {
        // Both tools write the same `args`, so a record left by the first opener would satisfy the
        // wait for the second.
        fs::remove(dir / "bin" / "args");
        ASSERT_TRUE(opener->openUrl(url).ok());
        EXPECT_EQ(recordedArgs(dir / "bin"), url + "\n");

        const Outcome refused = opener->openUrl("file:///etc/passwd");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "not a web page: file:///etc/passwd");
    }
}

TEST(LinuxOpener, failsWithoutXdgOpenOnTheSearchPath) {
    TempDir dir;
    LinuxOpener opener(linuxConfig(dir));

    const Outcome opened = opener.openUrl("https://nuvro.example/");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "xdg-open not found");
    EXPECT_FALSE(opener.revealFile(dir / "NUVRO-Link.log").ok());
}

TEST(MacOpener, revealsTheFileWithOpenR) {
    TempDir dir;
    writeFakeTool(dir / "bin", "open");
    MacOpener opener((dir / "bin" / "open").string());
    // This file is never created; the opener has to pass the path on without needing it to exist.
    const fs::path file = dir / "Library; rm -rf ~" / "Logs $(x)" / "NUVRO-Link.log";

    ASSERT_TRUE(opener.revealFile(file).ok());

    EXPECT_EQ(recordedArgs(dir / "bin"), "-R\n" + file.string() + "\n");
    // A relative path is refused, though the tool is there.
    EXPECT_FALSE(opener.revealFile("Logs/NUVRO-Link.log").ok());
}

// Stands in for a file manager on the session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    // Exported slots take their D-Bus name from the method, so it must stay `ShowItems`. Appending
    // makes a repeated request visible in the list's size.
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

TEST(LinuxOpener, asksTheFileManagerOnTheBusToShowTheFile) {
    TempDir dir;
    testing::PrivateBus bus(dir.path());
    ASSERT_TRUE(bus.running());
    // The tool is installed so that a needless fallback would leave a record, which the last check
    // looks for.
    writeFakeTool(dir / "bin", "xdg-open");
    QDBusConnection fileManagerSide = bus.connect(QStringLiteral("file-manager"));
    FakeFileManager fileManager;
    // The object goes up before the name, so whoever sees the name finds an object behind it.
    ASSERT_TRUE(fileManagerSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                               &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fileManagerSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    auto config = linuxConfig(dir);
    config.sessionBus = bus.connect(QStringLiteral("app"));
    LinuxOpener opener(config);
    // The space and the bare `%` must become `%20` and `%25` in the URI: strict parsing rejects
    // them raw, and `toLocalFile` has to give this same path back.
    const fs::path file = dir / "Logs; $(x) 100%" / "NUVRO-Link.log";

    ASSERT_TRUE(opener.revealFile(file).ok());

    // The fake lives on this thread, so its slot needs the event loop to run.
    ASSERT_TRUE(testing::runEventsUntil([&] { return !fileManager.shown.isEmpty(); }));
    ASSERT_EQ(fileManager.shown.size(), 1);
    const QUrl shown(fileManager.shown.front(), QUrl::StrictMode);
    EXPECT_EQ(shown.scheme().toStdString(), "file");
    EXPECT_EQ(shown.toLocalFile().toStdString(), file.string());
    EXPECT_FALSE(fs::exists(dir / "bin" / "args")) << "no folder opened as well";
}

TEST(LinuxOpener, opensTheFolderWhenNoFileManagerAnswers) {
    TempDir dir;
    testing::PrivateBus bus(dir.path());
    ASSERT_TRUE(bus.running());
    writeFakeTool(dir / "bin", "xdg-open");
    const fs::path file = dir / "Logs; rm -rf ~" / "NUVRO-Link.log";

    // Two ways to have no file manager: a working bus where nobody owns its name, and no bus
    // connection at all.
    auto onBus = linuxConfig(dir);
    onBus.sessionBus = bus.connect(QStringLiteral("app"));
    auto noBus = linuxConfig(dir);
    noBus.sessionBus.reset();
    for (const auto& config : {onBus, noBus}) {
        fs::remove(dir / "bin" / "args");
        LinuxOpener opener(config);

        ASSERT_TRUE(opener.revealFile(file).ok());

        // The tool gets the folder, not the file. The wait inside `recordedArgs` runs Qt events,
        // so a bus error that arrives only then can still lead to the fallback.
        EXPECT_EQ(recordedArgs(dir / "bin"), file.parent_path().string() + "\n");
    }
}

}  // namespace
}  // namespace nuvro::platform

#include "opener_test.moc"
