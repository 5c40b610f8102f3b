#include "ui/twin/twin_scheme.h"

#include <gtest/gtest.h>

#include <map>

namespace nuvro::ui {
namespace {

// The map is moved into the lookup, so it lives as long as the scheme does. Keys are matched
// whole, including a `Web/` prefix.
TwinScheme schemeOver(std::map<std::string, std::string> files) {
    return TwinScheme([files = std::move(files)](const std::string& path) {
        const auto found = files.find(path);
        return found == files.end() ? std::nullopt : std::optional(found->second);
    });
}

TEST(TwinScheme, ServesAFileByItsLastPathComponentWhateverTheQuery) {
    const auto scheme = schemeOver({{"twin.html", "<html>"}, {"Web/three.core.js", "core"}});
    const auto served = scheme.serve(
        "nuvro://app/twin.html?edition=nuvro&front=terracotta&back=graphite&zoom=1.0#top");
    const auto* reply = std::get_if<TwinReply>(&served);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "<html>");
    // The length counts the bytes of the body, 6 for `<html>`, and the headers must come in this
    // order.
    EXPECT_EQ(reply->headers, (std::vector<std::pair<std::string, std::string>>{
                                  {"Content-Type", "text/html; charset=utf-8"},
                                  {"Content-Length", "6"},
                                  {"Cache-Control", "no-cache"}}));

    // Folders in the URL do not matter; the "Web" folder is looked in second.
    const auto three = scheme.serve("nuvro://app/some/where/three.core.js");
    ASSERT_TRUE(std::holds_alternative<TwinReply>(three));
    EXPECT_EQ(std::get<TwinReply>(three).body, "core");
    EXPECT_EQ(std::get<TwinReply>(three).contentType, "text/javascript; charset=utf-8");
}

TEST(TwinScheme, ContentTypesFollowTheExactExtension) {
    struct Case {
        const char* file;
        const char* type;
    };
    // Only the part after the last dot counts, so `a.min.js` is a script. Case matters, and an
    // unknown or absent extension gets the general binary type.
    const Case cases[] = {
        {"twin.html", "text/html; charset=utf-8"}, {"a.min.js", "text/javascript; charset=utf-8"},
        {"twin.wasm", "application/wasm"},         {"twin.css", "text/css"},
        {"TWIN.HTML", "application/octet-stream"}, {"model.glb", "application/octet-stream"},
        {"LICENSE", "application/octet-stream"},
    };
    std::map<std::string, std::string> files;
    for (const auto& c : cases) {
        files[c.file] = "x";
    }
    const auto scheme = schemeOver(files);
    for (const auto& c : cases) {
        const auto served = scheme.serve(std::string("nuvro://app/") + c.file);
        ASSERT_TRUE(std::holds_alternative<TwinReply>(served)) << c.file;
        EXPECT_EQ(std::get<TwinReply>(served).contentType, c.type) << c.file;
    }
}

TEST(TwinScheme, AMissingFileFailsWithTheNoSuchFileCode) {
    const auto scheme = schemeOver({{"twin.html", "<html>"}});
    // Besides a missing file, these URLs end in nothing, in `..` or in a folder's name.
    for (const char* url : {"nuvro://app/missing.js", "nuvro://app/", "nuvro://app",
                            "nuvro://app/..", "nuvro://app/Web"}) {
        const auto served = scheme.serve(url);
        ASSERT_TRUE(std::holds_alternative<TwinFailure>(served)) << url;
        EXPECT_EQ(std::get<TwinFailure>(served).code, -1100) << url;
    }
}

TEST(TwinScheme, TheBuiltInPageIsServed) {
    // Built without a lookup, the scheme serves its built-in files.
    const TwinScheme scheme;
    for (const char* url : {"nuvro://app/twin.html?edition=plumo", "nuvro://app/three.module.js",
                            "nuvro://app/three.core.js"}) {
        const auto served = scheme.serve(url);
        ASSERT_TRUE(std::holds_alternative<TwinReply>(served)) << url;
        EXPECT_FALSE(std::get<TwinReply>(served).body.empty()) << url;
    }
    EXPECT_TRUE(std::holds_alternative<TwinFailure>(scheme.serve("nuvro://app/Web")))
        << "a folder is no file";
}

}  // namespace
}  // namespace nuvro::ui
