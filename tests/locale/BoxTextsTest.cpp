// The texts of message boxes outside the sections: every one in both
// languages, and no English left in a Russian one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locale/BoxTexts.h"

using namespace Locale;

namespace {

// The Latin words of a text that are not names: paths, the program's name,
// signal names and other capitals stay as they are in either language; a
// title in capitals is English all the same.
bool englishCapitals(const std::string& word) { return word == "ERROR" || word == "WARNING"; }

std::vector<std::string> englishWords(const std::string& text) {
    std::vector<std::string> words;
    std::string token;
    auto flush = [&] {
        std::string word;
        auto take = [&] {
            bool lower = false;
            for (char c : word) lower = lower || (c >= 'a' && c <= 'z');
            if (word.size() > 1 && (lower || englishCapitals(word)) && word != "Logs" && word != "log")
                words.push_back(word);
            word.clear();
        };
        if (token.find('/') == std::string::npos)
            for (char c : token) {
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                    word += c;
                else
                    take();
            }
        take();
        token.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "%s") == 0) {
            token += '#';
            ++i;
        } else if (text[i] == ' ' || text[i] == '\n') {
            flush();
        } else {
            token += text[i];
        }
    }
    flush();
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += w + " ";
    return out;
}

int placeholders(const std::string& text) {
    int n = 0;
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + 2)) ++n;
    return n;
}

}  // namespace

TEST(BoxTexts, EveryBoxTextIsInBothLanguagesWithItsPlaces) {
    for (unsigned i = 0; i < static_cast<unsigned>(Box::Count); ++i) {
        const std::string english = boxText(static_cast<Box>(i), false);
        const std::string russian = boxText(static_cast<Box>(i), true);
        ASSERT_FALSE(english.empty()) << i;
        EXPECT_NE(english, russian) << i;
        EXPECT_EQ(placeholders(english), placeholders(russian)) << english;
        EXPECT_EQ(englishWords(russian), std::vector<std::string>{}) << russian << ": " << joined(englishWords(russian));
        // The checker itself sees the English.
        EXPECT_FALSE(englishWords(english).empty()) << english;
    }
}

TEST(BoxTexts, EveryKnownPhraseIsPutInRussianAndLeftInEnglish) {
    ASSERT_GT(boxPhraseCount(), 30u);
    for (size_t i = 0; i < boxPhraseCount(); ++i) {
        const std::string english(boxPhraseEnglish(i));
        EXPECT_EQ(boxPhrase(english, false), english);
        const std::string russian = boxPhrase(english, true);
        EXPECT_EQ(englishWords(russian), std::vector<std::string>{}) << english << " -> " << russian;
    }
}

TEST(BoxTexts, ReasonsAreFilledInWholeAndUnknownWordsPassThrough) {
    struct Case {
        std::string english, russian;
    };
    const Case cases[] = {
        {"/a/b/c is a link, not followed", "/a/b/c — ссылка, по ней не переходят"},
        {"its folder cannot be written: Permission denied", "в его папку нельзя писать: Доступ запрещён"},
        {"SIGSEGV : invalid memory access (segmentation fault) at 0x10",
         "SIGSEGV : недопустимое обращение к памяти (ошибка сегментации) по адресу 0x10"},
        {"The release archive v.zip holds v2.0, not the announced v2.1; the update was refused.",
         "Архив выпуска v.zip содержит v2.0, а не объявленную v2.1; обновление отклонено."},
        {"Invalid indicator name: Bad.\n", "Недопустимое имя индикатора: Bad.\n"},
        {"LUA: /i/A/update.lua: the script takes too long to compile\n",
         "LUA: /i/A/update.lua: скрипт компилируется слишком долго\n"},
        {"LUA: /i/A/update.lua: not enough memory for its options\n",
         "LUA: /i/A/update.lua: не хватает памяти для его параметров\n"},
        // What the script engine itself says is left as it is.
        {"LUA: /i/A/update.lua:1: unexpected symbol near 'x'\n", "LUA: /i/A/update.lua:1: unexpected symbol near 'x'\n"},
        {"something new", "something new"},
    };
    for (const Case& c : cases) EXPECT_EQ(boxPhrase(c.english, true), c.russian);
    // What is put in is not read for places again.
    EXPECT_EQ(boxFill("%s: %s (%s)", {"100%s", "b"}), "100%s: b ()");
}
