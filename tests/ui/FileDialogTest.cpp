/*
 * Checks how a dialog's filter text becomes a list of name and pattern pairs and a toolkit filter
 * string, how show() fails on a bad mode, and that a scope guard runs its action once.
 */
#include <gtest/gtest.h>

#include "ui/FileDialog.h"

TEST(FileDialog, FileTypes) {
    using List = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* filters;
        List types;
        const char* toolkit;
    };
    // An entry whose pattern lacks "*." ends the parsing: "Bad\tx" drops itself and the valid
    // "Late" after it. "All files" is appended in each case, even for empty input.
    const Case cases[] = {
        {"CSV\t*.csv", {{"CSV", "*.csv"}, {"All files", "*.*"}}, "CSV\t*.csv\nAll files\t*"},
        {"", {{"All files", "*.*"}}, "All files\t*"},
        {"no tab here", {{"All files", "*.*"}}, "All files\t*"},
        {"Text\t*.txt\nBad\tx\nLate\t*.l", {{"Text", "*.txt"}, {"All files", "*.*"}}, "Text\t*.txt\nAll files\t*"},
        {"Sounds\t*.wav;*.mp3;*.ogg\nWAV\t*.wav",
         {{"Sounds", "*.wav;*.mp3;*.ogg"}, {"WAV", "*.wav"}, {"All files", "*.*"}},
         "Sounds\t*.{wav,mp3,ogg}\nWAV\t*.wav\nAll files\t*"},
    };
    for (const Case& c : cases) {
        FileDialog d;
        d.filters = c.filters;
        EXPECT_EQ(d.parseFilters(), c.types) << c.filters;
        EXPECT_EQ(d.toolkitFilter(), c.toolkit) << c.filters;
    }
}

TEST(FileDialog, WithoutDisplayOrWithBadModeItFails) {
    FileDialog d;
    d.mode = 3;  // 0 open, 1 save, 2 folder
    d.path = "proposed.txt";
    EXPECT_EQ(d.show(), -1);
    // A failed show() must leave the proposed path as it was.
    EXPECT_EQ(d.path, "proposed.txt");
}

TEST(ScopeGuard, RunsOnceWhenSet) {
    int runs = 0;
    { ScopeGuard none; }
    {
        ScopeGuard g([&] { ++runs; });
    }
    EXPECT_EQ(runs, 1);
}
