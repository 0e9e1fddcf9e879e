// The pages of --html: escaping that lets no game text make markup, the styled code with
// its links, and the whole tree opened from disk in a real browser (headless Chromium):
// every link leads to a page that exists, a hostile message shows as text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game_writer.h"
#include "gamefiles/html_pages.h"
#include "split_check.h"
#include "support/script_writer.h"

namespace scriptsplittest {
namespace {

using retrace6test::ScriptWriter;
using testsupport::textOf;

TEST(HtmlPages, EscapingLeavesNoMarkupAndShowsEveryByte) {
    const struct {
        const char* why;
        std::string text;
        std::string escaped;
    } cases[] = {
        {"markup", "</pre><script>alert('x')</script>", "&lt;/pre&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"an attribute's end and an entity", "\" onload=\"x&amp;", "&quot; onload=&quot;x&amp;amp;"},
        {"bytes from 0x80 as the characters of their numbers", "Caf\x8E \xE9\xFF", "Caf&#x8E; &#xE9;&#xFF;"},
        {"controls as their pictures; newline and tab stay", std::string("a\x1B[2J\0b\x7F\n\t", 10),
         "a&#x241B;[2J&#x2400;b&#x2421;\n\t"},
        {"plain text", "startScript(12,[])", "startScript(12,[])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string out = "kept|";
        gamefiles::appendEscaped(out, c.text);
        EXPECT_EQ(out, "kept|" + c.escaped);
    }
}

std::optional<std::string> pageOf(std::uint32_t number, const void*) {
    if (number == 12) return std::string("../global/script-0012.html");
    return std::nullopt;  // not in the game
}

TEST(HtmlPages, CodeIsStyledAndEachStartLinksToItsPage) {
    const std::string text =
        "[0000] (5F) startScript(12,[7,12])\n"
        "[0007] (5F) startScript(99,[])\n"
        "[000C] (B4) printDebug.msg(\"12 <b>\")\n"
        "[0010] (5D) if (var12 < 12) {\n"
        "END\n";
    const std::vector<gamefiles::ScriptStart> starts = {{0, 12}, {1, 99}};
    std::string out;
    gamefiles::appendCode(out, text, starts, pageOf, nullptr);
    EXPECT_EQ(out,
              // Names take the code's own style; the second 12 is an argument, no start.
              "<u>[0000] (5F)</u> startScript(<a href=\"../global/script-0012.html\">12</a>,[<i>7</i>,<i>12</i>])\n"
              // A script that is not in the game: no link.
              "<u>[0007] (5F)</u> startScript(<i>99</i>,[])\n"
              // The number inside the string and on lines without a start stays text.
              "<u>[000C] (B4)</u> printDebug.msg(<b>&quot;12 &lt;b&gt;&quot;</b>)\n"
              "<u>[0010] (5D)</u> <em>if</em> (var12 &lt; <i>12</i>) {\n"
              "<em>END</em>\n");
}

// Headless Chromium on a file of the tree, with a fresh profile; as root it needs
// --no-sandbox, which is given only then.
testsupport::Run chromium(const std::vector<std::string>& args) {
    const auto profile = std::make_shared<testsupport::TempDir>();
    std::vector<std::string> all = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                                    "--disable-component-update", "--disable-sync",
                                    "--user-data-dir=" + profile->path().string()};
    if (::geteuid() == 0) all.push_back("--no-sandbox");
    all.insert(all.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.timeoutSeconds = 60;
    return testsupport::runProgram("/usr/bin/chromium", all, {}, options);
}

// The value of every href="..." in a page, as written there.
std::vector<std::string> hrefsOf(const std::string& html) {
    std::vector<std::string> out;
    for (std::size_t at = html.find("href=\""); at != std::string::npos; at = html.find("href=\"", at)) {
        at += 6;
        const std::size_t end = html.find('"', at);
        if (end == std::string::npos) break;
        out.push_back(html.substr(at, end - at));
        at = end;
    }
    return out;
}

// The width and height of a PNG, from its IHDR chunk; {0, 0} for anything else.
std::pair<unsigned, unsigned> pngSize(const Bytes& png) {
    if (png.size() < 24 || png[1] != 'P' || png[2] != 'N' || png[3] != 'G' || textOf(Bytes(png.begin() + 12, png.begin() + 16)) != "IHDR") {
        return {0, 0};
    }
    auto be32 = [&](std::size_t at) {
        return unsigned(png[at]) << 24 | unsigned(png[at + 1]) << 16 | unsigned(png[at + 2]) << 8 | unsigned(png[at + 3]);
    };
    return {be32(16), be32(20)};
}

TEST(ScriptsplitHtml, ABrowserOpensTheTreeFromDiskFollowsEveryLinkAndShowsGameTextAsText) {
    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "no /usr/bin/chromium (Debian: chromium)";
    const std::string hostile = "</pre><script>document.title='owned'</script><img src=x onerror=alert(1)>&amp;";
    ScriptWriter named;
    named.pushByte(5).call(0x97, "setObjectName").message(hostile);
    named.call(0x65, "stopObjectCodeA");
    ScriptWriter plain;
    plain.pushByte(3).pushByte(1).call(0x70, "setState");
    plain.call(0x65, "stopObjectCodeA");
    GameWriter g(6);
    g.room(3).object(5, verbsV6({{1, plain.code()}})).entry(plain.code()).local(200, plain.code()).global(8, named.code());
    g.room(6).exit(plain.code()).global(9, plain.code());
    const ProgramRun r = split({"--html", "GAME.001", "out"}, {{"GAME.001", g.data(0x69)}, {"GAME.000", g.index(0x69)}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::filesystem::path out = r.dir->path() / "out";

    // The index as the browser reads it: every script of scripts.tsv has its row and
    // page, and every link of every page leads to a file of the tree.
    const testsupport::Run index = chromium({"--dump-dom", "file://" + (out / "index.html").string()});
    ASSERT_EQ(index.status, 0) << index.err;
    std::set<std::string> linked;
    for (const std::string& h : hrefsOf(index.out)) linked.insert(h);
    for (const TsvRow& row : tsvRows(r, "out")) {
        const std::string page = row.path.substr(0, row.path.size() - 4) + ".html";
        EXPECT_EQ(linked.count(page), 1u) << page;
    }
    std::vector<std::filesystem::path> pages;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
        if (e.path().extension() == ".html") pages.push_back(e.path());
    }
    EXPECT_EQ(pages.size(), 1 + tsvRows(r, "out").size());
    for (const auto& page : pages) {
        for (const std::string& h : hrefsOf(textOf(*testsupport::readFile(page)))) {
            SCOPED_TRACE(page.string() + " -> " + h);
            EXPECT_EQ(h.find(':'), std::string::npos);  // relative: no scheme, no server
            EXPECT_TRUE(std::filesystem::is_regular_file(page.parent_path() / h));
        }
    }

    // The hostile name shows as text inside the code, and made no element.
    const testsupport::Run page = chromium({"--dump-dom", "file://" + (out / "global/script-0008.html").string()});
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_THAT(page.out, testing::Not(testing::HasSubstr("<script")));
    EXPECT_THAT(page.out, testing::Not(testing::HasSubstr("<img")));
    // Had the script run, the browser's document would carry its title.
    EXPECT_THAT(page.out, testing::HasSubstr("<title>global/script-0008 - GAME.001</title>"));
    EXPECT_THAT(page.out, testing::HasSubstr("&lt;/pre&gt;&lt;script&gt;document.title="));
    EXPECT_THAT(page.out, testing::HasSubstr("&lt;img src=x onerror=alert(1)&gt;&amp;amp;"));

    // A screenshot of the index: a picture of the size asked for, with something drawn.
    const std::filesystem::path shot = r.dir->path() / "shot.png";
    const testsupport::Run drawn = chromium({"--screenshot=" + shot.string(), "--window-size=900,700",
                                             "file://" + (out / "index.html").string()});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const auto png = testsupport::readFile(shot);
    ASSERT_TRUE(png);
    EXPECT_EQ(pngSize(*png), (std::pair<unsigned, unsigned>{900, 700}));
    EXPECT_GT(png->size(), 8000u);  // a blank page of that size compresses to far less
}

// The value of every src="..." of an <img> in a page, as the browser has it.
std::vector<std::string> imageSourcesOf(const std::string& html) {
    std::vector<std::string> out;
    for (std::size_t at = html.find("<img"); at != std::string::npos; at = html.find("<img", at + 4)) {
        const std::size_t end = html.find('>', at);
        const std::size_t src = html.find("src=\"", at);
        if (end == std::string::npos || src == std::string::npos || src > end) continue;
        out.push_back(html.substr(src + 5, html.find('"', src + 5) - src - 5));
    }
    return out;
}

TEST(ScriptsplitHtml, WithGraphEachPageShowsItsPictureFromAFileBesideIt) {
    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "no /usr/bin/chromium (Debian: chromium)";
    if (!std::filesystem::exists("/usr/bin/dot")) GTEST_SKIP() << "no /usr/bin/dot (Debian: graphviz)";
    ScriptWriter loop;
    const auto top = loop.here(), out = loop.label();
    loop.pushVar(3).jumpUnless(out).pushByte(4).pushByte(1).call(0x70, "setState").jump(top).place(out);
    loop.call(0x65, "stopObjectCodeA");
    GameWriter g(6);
    g.room(3).entry(loop.code()).global(8, loop.code());
    const ProgramRun r =
        split({"--html", "--graph", "GAME.001", "out"}, {{"GAME.001", g.data()}, {"GAME.000", g.index()}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::filesystem::path tree = r.dir->path() / "out";
    for (const char* page : {"room-003/entry.html", "global/script-0008.html"}) {
        SCOPED_TRACE(page);
        const testsupport::Run shown = chromium({"--dump-dom", "file://" + (tree / page).string()});
        ASSERT_EQ(shown.status, 0) << shown.err;
        const std::vector<std::string> images = imageSourcesOf(shown.out);
        ASSERT_EQ(images.size(), 1u) << shown.out;
        EXPECT_EQ(images[0].find(':'), std::string::npos);  // beside the page, no scheme
        const std::filesystem::path picture = (tree / page).parent_path() / images[0];
        EXPECT_EQ(picture.extension(), ".svg");
        ASSERT_TRUE(std::filesystem::is_regular_file(picture));
        EXPECT_THAT(textOf(*testsupport::readFile(picture)), testing::HasSubstr("<svg"));
    }
    // A screenshot of a page with its picture: drawn, of the size asked for.
    const std::filesystem::path shot = r.dir->path() / "shot.png";
    const testsupport::Run drawn = chromium({"--screenshot=" + shot.string(), "--window-size=800,1200",
                                             "file://" + (tree / "room-003/entry.html").string()});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const auto png = testsupport::readFile(shot);
    ASSERT_TRUE(png);
    EXPECT_EQ(pngSize(*png), (std::pair<unsigned, unsigned>{800, 1200}));
}

TEST(ScriptsplitHtml, EachGlobalPageListsTheScriptsThatStartItAndStartsLinkToTheirPages) {
    // A (global 10) starts B (20) and C (30); C starts B; the room's entry script jumps to
    // C. D (40) only stops B and asks whether it runs: no starts. A start by a computed
    // number starts nothing known.
    auto starting = [](std::vector<int> numbers) {
        ScriptWriter s;
        for (const int n : numbers) s.pushByte(n).pushByte(0).call(0x5F, "startScript");
        s.call(0x65, "stopObjectCodeA");
        return s.code();
    };
    ScriptWriter d;
    d.pushByte(20).call(0x7C, "stopScript");
    d.pushByte(20).call(0x8B, "isScriptRunning").setVar(5);
    d.pushVar(7).pushByte(0).call(0x5F, "startScript");
    d.call(0x65, "stopObjectCodeA");
    ScriptWriter entry;
    entry.pushByte(0).pushByte(30).pushByte(0).call(0xD5, "jumpToScript");  // flags 0, script 30, no arguments
    entry.call(0x65, "stopObjectCodeA");
    GameWriter g(6);
    g.room(2).entry(entry.code()).global(10, starting({20, 30})).global(20, starting({}));
    g.room(3).global(30, starting({20})).global(40, d.code());
    const ProgramRun r = split({"--html", "GAME.001", "out"}, {{"GAME.001", g.data()}, {"GAME.000", g.index()}});
    ASSERT_EQ(r.status, 0) << r.err;
    auto page = [&](const std::string& path) { return textOf(*r.dir->read("out/" + path)); };
    auto startedFrom = [&](const std::string& path) {
        const std::string text = page(path);
        const std::size_t at = text.find("<h2>Started from</h2>");
        return at == std::string::npos ? std::vector<std::string>{} : hrefsOf(text.substr(at));
    };
    EXPECT_EQ(startedFrom("global/script-0020.html"),
              (std::vector<std::string>{"../global/script-0010.html", "../global/script-0030.html"}));
    EXPECT_EQ(startedFrom("global/script-0030.html"),
              (std::vector<std::string>{"../room-002/entry.html", "../global/script-0010.html"}));
    EXPECT_EQ(startedFrom("global/script-0010.html"), std::vector<std::string>{});
    EXPECT_EQ(startedFrom("global/script-0040.html"), std::vector<std::string>{});
    // Each start's number links to the started script's page; D's numbers link nowhere.
    EXPECT_THAT(page("global/script-0010.html"),
                testing::HasSubstr("startScript(<a href=\"../global/script-0020.html\">20</a>,[])"));
    EXPECT_THAT(page("room-002/entry.html"),
                testing::HasSubstr("jumpToScript(<i>0</i>,<a href=\"../global/script-0030.html\">30</a>,[])"));
    EXPECT_EQ(hrefsOf(page("global/script-0040.html")),
              (std::vector<std::string>{"../style.css", "../index.html", "script-0040.txt"}));
}

TEST(ScriptsplitHtml, TheListsOfAGameOfManyGlobalScriptsAreThoseOfAFewShared) {
    // Enough global scripts for the lists to be shared out over workers: script n starts
    // n+1 and n+2 (counting round from 200 to 1), so script m is started by m-2 and m-1.
    GameWriter g(6);
    constexpr int scripts = 200;
    g.room(1);
    for (int n = 1; n <= scripts; ++n) {
        ScriptWriter s;
        for (const int started : {n % scripts + 1, (n + 1) % scripts + 1}) {
            s.push(started).pushByte(0).call(0x5F, "startScript");
        }
        s.call(0x65, "stopObjectCodeA");
        g.global(static_cast<std::uint32_t>(n), s.code());
    }
    const ProgramRun r = split({"--html", "GAME.001", "out"}, {{"GAME.001", g.data()}, {"GAME.000", g.index()}});
    ASSERT_EQ(r.status, 0) << r.err;
    auto pageOf = [](int n) {
        char name[40];
        std::snprintf(name, sizeof name, "../global/script-%04d.html", n);
        return std::string(name);
    };
    for (int m = 1; m <= scripts; ++m) {
        SCOPED_TRACE(m);
        const int a = (m + scripts - 3) % scripts + 1, b = (m + scripts - 2) % scripts + 1;  // m-2 and m-1, round
        const std::string text = textOf(*r.dir->read("out/global/" + pageOf(m).substr(10)));
        const std::size_t at = text.find("<h2>Started from</h2>");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(hrefsOf(text.substr(at)), (std::vector<std::string>{pageOf(std::min(a, b)), pageOf(std::max(a, b))}));
        EXPECT_EQ(text.find("</html>"), text.size() - 8);  // one list, one end
    }
}

TEST(ScriptsplitHtml, APageThatCannotBeWrittenStopsTheRunAndLeavesNoTree) {
    // Files are limited to 1 KiB: the .scr (a few dozen bytes) and the .txt (about 400)
    // fit, the page, which holds the text, its markup and its head, does not.
    ScriptWriter s;
    for (int i = 0; i < 14; ++i) s.pushByte(i).pushByte(1).call(0x70, "setState");
    s.call(0x65, "stopObjectCodeA");
    GameWriter g(6);
    g.withoutLoff().room(1).entry(s.code());
    auto dir = std::make_shared<testsupport::TempDir>();
    dir->write("G.001", g.data());
    const ProgramRun r = testsupport::runIn(
        dir, "/bin/sh", {"-c", std::string("ulimit -f 1; exec '") + PROGRAM_PATH + "' --html G.001 out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, testing::EndsWith("scriptsplit: cannot write out/room-001/entry.html: File too large\n"));
    EXPECT_EQ(r.dir->files(), (std::vector<std::string>{"G.001"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir->path()), std::filesystem::directory_iterator()), 1);
}

TEST(ScriptsplitHtml, WithoutTheOptionNoPageIsWritten) {
    GameWriter g(6);
    ScriptWriter s;
    s.call(0x65, "stopObjectCodeA");
    g.room(1).entry(s.code()).global(2, s.code());
    const ProgramRun r = split({"GAME.001", "out"}, {{"GAME.001", g.data()}, {"GAME.000", g.index()}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.dir->files(), (std::vector<std::string>{"GAME.000", "GAME.001", "out/global/script-0002.scr",
                                                        "out/global/script-0002.txt", "out/room-001/entry.scr",
                                                        "out/room-001/entry.txt", "out/scripts.tsv"}));
}

}  // namespace
}  // namespace scriptsplittest
