// The part manifest: written and read back, and refused when damaged.
#include <gtest/gtest.h>

#include "part/manifest.h"

// The fields are split by tabs and the records by newlines, so the command holds what could break
// that: a real tab, a real newline, a backslash followed by the letter t that must not come back
// as a tab, and an empty last argument that must not be dropped.
TEST(Manifest, RoundTripsArgumentsWithTabsNewlinesAndBackslashes)
{
    PartManifest m;
    m.chunk = {2, 7};
    m.command = {"-gfile", "a\tb.txt", "line\nbreak", "back\\slash\\t", ""};
    m.inputs = {{"pheno.txt", 123, 456789}, {"missing.txt", -1, -1}};
    m.outputs = {{OutputKind::table, "rare.out", 10, -1, "0123456789abcdef"},
                 {OutputKind::warnings, "logs/msg.log", 20, 5, "-"}, {OutputKind::blocks, "vt.log", 0, -1, "-"}};
    m.console[CONSOLE_BEGIN] = 0, m.console[CONSOLE_END] = 99;
    m.complete = true;
    PartManifest back;
    std::string why;
    ASSERT_TRUE(parse_manifest(format_manifest(m), back, why)) << why;
    EXPECT_EQ(back.chunk.part, 2);
    EXPECT_EQ(back.chunk.parts, 7);
    EXPECT_EQ(back.command, m.command);
    EXPECT_EQ(back.inputs, m.inputs);
    ASSERT_EQ(back.outputs.size(), 3u);
    EXPECT_EQ(back.outputs[1].kind, OutputKind::warnings);
    EXPECT_EQ(back.outputs[1].path, "logs/msg.log");
    EXPECT_EQ(back.outputs[1].split, 5);
    EXPECT_EQ(back.outputs[0].checksum, "0123456789abcdef");
    EXPECT_EQ(back.console[CONSOLE_END], 99);
    EXPECT_TRUE(back.complete);

    // The second parse writes into the same object, whose flag is still true from the first, so
    // this also shows that parsing resets the flag when the text has no completion mark.
    m.complete = false;
    ASSERT_TRUE(parse_manifest(format_manifest(m), back, why));
    EXPECT_FALSE(back.complete);
}

TEST(Manifest, RefusesDamagedText)
{
    const std::string head = "kovra part manifest 2\npart\t1\t2\n";
    const struct {
        std::string text, why;
    } cases[] = {
        {"", "it is not a part manifest"},
        {"kovra part manifest 3\n", "it is not a part manifest"},
        {"kovra part manifest 1\npart\t1\t2\n", "it was written by an older kovra without checksums; run the part again"},
        {"kovra part manifest 2\ncomplete\n", "it names no part"},
        {head + "part\t3\t2\n", "line 3: malformed"},
        {head + "input\tx\t12\n", "line 3: malformed"},
        {head + "input\tx\t12x\t5\n", "line 3: malformed"},
        {head + "output\tsomething\tx\t1\t-1\t-\n", "line 3: malformed"},
        {head + "output\ttable\tx\t1\t-1\n", "line 3: malformed"},
        {head + "command\tbad\\escape\n", "line 3: malformed"},
        {head + "console\t1\t2\n", "line 3: malformed"},
        {head + "unknown\n", "line 3: malformed"},
        {head + "complete\ncommand\n", "line 4: text after the completion mark"},
    };
    // The exact reason is compared, not only the refusal: a case that failed for another cause
    // than the intended one would show here.
    for (const auto &c : cases) {
        PartManifest m;
        std::string why;
        EXPECT_FALSE(parse_manifest(c.text, m, why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
}

TEST(Manifest, InsideFolder)
{
    // Dots matter only as a whole path component: "..x" and "a/.../b" contain two dots in a row
    // but no component "..", so they stay inside.
    for (const char *p : {"rare.out", "sub/rare.out", "a/b/c", "..x", "x..", "a/.../b", "./rare.out"})
        EXPECT_TRUE(inside_folder(p)) << p;
    // "sub/.." leads back to the folder itself rather than out of it, yet is refused too, since
    // any ".." component is.
    for (const char *p : {"", "/tmp/rare.out", "..", "../rare.out", "sub/../../x", "sub/.."})
        EXPECT_FALSE(inside_folder(p)) << p;
}
