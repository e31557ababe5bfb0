// Sound names as profiles store them, ids per use, and the sound list.
#include <iterator>

#include "SoundFixture.h"

using namespace soundtest;

namespace {

// One stored name and what addSoundFile must make of it. With added false, only the log and the
// refusal are checked; kind, file and saved are ignored.
struct NameCase {
    std::string name;
    bool added;
    int32_t kind;
    std::string file;      // as stored in the entry
    std::string logLine;   // expected in the log ("" for none)
    std::string saved;     // what a profile writes back
};

}  // namespace

TEST_F(SoundTest, StoredNamesBecomeEntries) {
    // Backslashes become slashes and paths below root are stored relative to it, so root +
    // "/Other/b.ogg" turns into the Local "Other/b.ogg". An unknown built-in name is refused
    // without an error line, any other unusable name with one.
    const NameCase cases[] = {
        {"*soft tone", true, Sound::Builtin, "\\tmp\\soft tone.mp3", "", "*soft tone"},
        {"*beep", true, Sound::Builtin, "\\tmp\\beep.mp3", "", "*beep"},
        {"*metal drum", true, Sound::Builtin, "\\tmp\\metal drum.mp3", "", "*metal drum"},
        {"*alarm", true, Sound::Builtin, "\\tmp\\alarm.mp3", "", "*alarm"},
        {"*horn", false, 0, "", "", ""},
        {"abc", false, 0, "", "ERROR: Sound: Invalid Path: abc\n", ""},
        {".\\Sounds\\a.wav", true, Sound::Local, "Sounds/a.wav", "", "Sounds/a.wav"},
        {root + "/Other/b.ogg", true, Sound::Local, "Other/b.ogg", "", "Other/b.ogg"},
        {root + "/Sounds/b.wav", true, Sound::Local, "Sounds/b.wav", "", "Sounds/b.wav"},
        // A missing file keeps its name for the next save, silently.
        {"Sounds/gone.wav", true, Sound::Local, "Sounds/gone.wav",
         "ERROR: Sound: Local File: " + root + "/Sounds/gone.wav: not exists\n", "Sounds/gone.wav"},
        {"/nowhere/x.mp3", true, Sound::External, "/nowhere/x.mp3",
         "ERROR: Sound: External File: /nowhere/x.mp3: not exists\n", "/nowhere/x.mp3"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks the end of the log before the call, so an error from an earlier case cannot
        // satisfy this one.
        const size_t before = testsupport::readText(logPath).size();
        const uint32_t id = Sound::addSoundFile(c.name);
        const std::string log = testsupport::readText(logPath).substr(before);
        if (c.logLine.empty())
            EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        else
            EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        // Stops the test on a mismatch, since sounds.at(id) below would throw for an id without an
        // entry.
        ASSERT_EQ(id != Sound::kNoSound, c.added);
        if (!c.added) continue;
        const Sound::Entry& e = Sound::sounds.at(id);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.file, c.file);
        EXPECT_EQ(e.name, "snd" + std::to_string(id));
        EXPECT_EQ(e.builtinData != nullptr, c.kind == Sound::Builtin);
        EXPECT_EQ(Sound::getSoundName(id), c.saved);
    }
    // Missing files are not offered in the sound list.
    const auto& list = Sound::getSoundPaths();
    // Both names hold table entries by now, which shows that having an entry does not put a path
    // in the list.
    EXPECT_EQ(std::find(list.begin(), list.end(), "Sounds/gone.wav"), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), "/nowhere/x.mp3"), list.end());
}

// Entries belong to a use, not to a file: naming one file twice gives two ids with settings of
// their own.
TEST_F(SoundTest, IdsPerUseRestartAfterClear) {
    const uint32_t a = Sound::addSoundFile("Sounds/a.wav");
    const uint32_t b = Sound::addSoundFile("Sounds/a.wav");
    EXPECT_NE(a, b);
    Sound::getEntry(a).repeat = false;
    EXPECT_TRUE(Sound::getEntry(b).repeat);

    // Success returns kNoSound and failure returns the id passed in, so the result can be stored
    // over the old id.
    EXPECT_EQ(Sound::removeSound(a), Sound::kNoSound);
    EXPECT_EQ(Sound::sounds.count(a), 0u);
    EXPECT_EQ(Sound::removeSound(a), a);  // no longer there: id comes back
    EXPECT_EQ(Sound::removeSound(Sound::kNoSound), Sound::kNoSound);
    EXPECT_EQ(Sound::getSoundName(a), "");

    // Drops the entry b still has and starts numbering at 0 again.
    Sound::clearAll();
    const uint32_t first = Sound::addSoundFile("*beep");
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(Sound::sounds.at(0).name, "snd0");

    // The dialog form takes list items: stems and listed paths.
    EXPECT_EQ(Sound::addSound(""), Sound::kNoSound);
    const uint32_t stem = Sound::addSound("alarm");
    ASSERT_NE(stem, Sound::kNoSound);
    // The list shows a built-in sound as "alarm", while a profile stores it with the star.
    EXPECT_EQ(Sound::getSoundName(stem), "*alarm");
    EXPECT_EQ(Sound::sounds.at(stem).getPath(), "alarm");
    // Stricter than addSoundFile, which makes an entry for a missing "Sounds/gone.wav" so that its
    // name is kept.
    EXPECT_EQ(Sound::addSound("Sounds/none.wav"), Sound::kNoSound);
    EXPECT_NE(Sound::addSound("Sounds/b.wav"), Sound::kNoSound);
}

TEST_F(SoundTest, SoundListOrder) {
    // Lies beside root, not below it: the path begins with the same text as root, yet it must
    // count as External.
    const std::string external = root + "-external.wav";
    testsupport::writeText(external, squareWav(10));
    // Referenced by a profile: joins the list at the back of its kind.
    ASSERT_NE(Sound::addSoundFile(external), Sound::kNoSound);
    // The path is kept as spelled, so this file appears twice in the list, here and as
    // "Sounds/a.wav".
    ASSERT_NE(Sound::addSoundFile("Sounds/sub/../a.wav"), Sound::kNoSound);
    // Outside the folder given to loadSoundsFolder, so it is listed only because an entry named
    // it.
    ASSERT_NE(Sound::addSoundFile(root + "/Other/b.ogg"), Sound::kNoSound);

    struct Item {
        std::string path;
        int32_t kind;
    };
    // Built-in sounds come first, then local, then external. Within a kind the order is by
    // character, which puts "Sounds/sub/../a.wav" before "Sounds/sub/c.ogg".
    const Item expected[] = {
        {"alarm", Sound::Builtin},         {"beep", Sound::Builtin},
        {"metal drum", Sound::Builtin},    {"soft tone", Sound::Builtin},
        {"Other/b.ogg", Sound::Local},
        {"Sounds/a.wav", Sound::Local},    {"Sounds/b.wav", Sound::Local},
        {"Sounds/long.wav", Sound::Local}, {"Sounds/sub/../a.wav", Sound::Local},
        {"Sounds/sub/c.ogg", Sound::Local}, {external, Sound::External},
    };
    const auto& list = Sound::getSoundPaths();
    // Equal lengths are required before the loop, which advances the iterator without testing for
    // the end.
    ASSERT_EQ(static_cast<size_t>(std::distance(list.begin(), list.end())), std::size(expected));
    auto it = list.begin();
    for (const Item& item : expected) {
        EXPECT_EQ(*it, item.path);
        EXPECT_EQ(Sound::soundPathKind(*it), item.kind) << *it;
        ++it;
    }
    // Removed by hand, as the suite's teardown deletes only what is below root.
    std::remove(external.c_str());
}
