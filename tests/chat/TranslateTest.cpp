// Translation requests, replies and the instance search with a scripted network.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "chat/Translate.h"
#include "core/AppState.h"
#include "telemetry/TelemetryTestSupport.h"

namespace {

// The rows fix the accepted form: a name, then optionally one colon and a port. Port 0 and 65536
// are refused, as are an empty name, an empty port and trailing characters such as 12a. Characters
// that would end or shift the host part of a URL (/, ?, #, @), spaces and control characters are
// refused too, because the host is put straight into the request URL.
TEST(Translate, HostCheck) {
    const std::pair<const char*, bool> cases[] = {
        {"lingva.example.org", true}, {"127.0.0.1:8443", true}, {"a-b.c", true},
        {"", false}, {":443", false}, {"host:", false}, {"host:0", false}, {"host:65536", false},
        {"host:12a", false}, {"evil.org/path", false}, {"evil.org?x", false}, {"evil.org#x", false},
        {"user@evil.org", false}, {"sp ace.org", false}, {"cr.org\r", false}, {"tab\t.org", false},
        {"a:1:2", false}, {"xn--d1acpjx3f.xn--p1ai", true}};
    for (auto [host, ok] : cases) EXPECT_EQ(Translate::validHost(host), ok) << host;
}

// The accepted rows have two or three letters, optionally followed by - or _ and a part of two to
// four characters: en-B (one) and en-ABCDE (five) fail, while zh_Hant and es-419 pass. The code
// goes unescaped into the URL, so &, / and % must not get through.
TEST(Translate, LanguageCodeCheck) {
    const std::pair<const char*, bool> cases[] = {
        {"en", true}, {"ukr", true}, {"pt-BR", true}, {"zh_Hant", true}, {"es-419", true},
        {"e", false}, {"engl", false}, {"", false}, {"en-", false}, {"en-B", false}, {"en-ABCDE", false},
        {"en&x=1", false}, {"en/../", false}, {"en us", false}, {"12", false}, {"%en", false}};
    for (auto [code, ok] : cases) EXPECT_EQ(Translate::validLanguageCode(code), ok) << code;
}

TEST(Translate, RequestUrls) {
    std::string url;
    // The text is percent-encoded as a whole, slash and ampersand included: "a b/&" becomes
    // a%20b%2F%26, so game text can neither add a path segment nor another parameter.
    ASSERT_TRUE(Translate::buildRequestUrl(Translate::Lingva, "h.org", "de", "a b/&", url));
    EXPECT_EQ(url, "https://h.org/api/v1/auto/de/a%20b%2F%26");
    ASSERT_TRUE(Translate::buildRequestUrl(Translate::SimplyTranslate, "h.org:8443", "pt-BR", "x", url));
    EXPECT_EQ(url, "https://h.org:8443/api/translate?engine=google&from=auto&to=pt-BR&text=x");

    // A known value beforehand shows that a refused build leaves the output alone. Each of the
    // three calls has just one bad argument (service, host, language), and each has to log its own
    // error.
    url = "unchanged";
    telemetrytest::LogCapture log;
    EXPECT_FALSE(Translate::buildRequestUrl(2, "h.org", "de", "x", url));
    EXPECT_FALSE(Translate::buildRequestUrl(0, "h.org/x?", "de", "x", url));
    EXPECT_FALSE(Translate::buildRequestUrl(0, "h.org", "de&evil=1", "x", url));
    EXPECT_EQ(url, "unchanged");
    EXPECT_EQ(log.count("ERROR: Chat: "), 3u);

    // Browser pages use the table code of the language.
    ASSERT_TRUE(Translate::buildPageUrl(0, 9, "hi there", url));
    EXPECT_EQ(url, "https://translate.google.com/#auto/ru/hi%20there");
    ASSERT_TRUE(Translate::buildPageUrl(1, 3, "x", url));
    EXPECT_EQ(url, "https://www.bing.com/translator/?to=ja&text=x");
    // Both arguments are range-checked: there is no page for service 2, and language index 10 is
    // refused although 9 gave ru above.
    EXPECT_FALSE(Translate::buildPageUrl(2, 0, "x", url));
    EXPECT_FALSE(Translate::buildPageUrl(0, 10, "x", url));
}

// Service 0 reads "translation"; service 1 reads "translated-text" and falls back to
// "translated_text" when the first is empty or absent. Everything else gives an empty string: the
// other service's field, a number instead of text, cut JSON, HTML, an array at the top or an
// unknown service.
TEST(Translate, Replies) {
    struct Case {
        int service;
        const char* body;
        const char* translation;
    };
    const Case cases[] = {
        {0, R"({"translation":"Hello"})", "Hello"},
        {0, R"({"translated-text":"Hello"})", ""},
        {1, R"({"translated-text":"Hi","translated_text":"Ho"})", "Hi"},
        {1, R"({"translated-text":"","translated_text":"Ho"})", "Ho"},
        {1, R"({"translated_text":"Ho"})", "Ho"},
        {1, R"({"translated-text":5})", ""},
        {0, R"({"translation":"cut)", ""},
        {0, "<html>", ""},
        {0, R"(["translation"])", ""},
        {3, R"({"translation":"x"})", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Translate::parseReply(c.service, c.body), c.translation) << c.body;
}

// The split is at line feeds only and does no checking: a blank line stays as an empty host and a
// carriage return stays on the name. validHost refuses both forms. A line feed at the end adds no
// entry, so "a.org\n" gives one.
TEST(Translate, InstanceListLines) {
    std::vector<Translate::Instance> list;
    Translate::splitInstanceList("a.org\n\nb.org\r\nc.org", list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].host, "");
    EXPECT_EQ(list[2].host, "b.org\r");
    EXPECT_EQ(list[3].host, "c.org");
    list.clear();
    Translate::splitInstanceList("a.org\n", list);
    EXPECT_EQ(list.size(), 1u);
}

// The network of the search: one answer (and a delay) per URL prefix.
class InstanceSearch : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::makeTempDir("chat-translate");
        baseDir = dir_;
        Translate::setListAddress(Translate::SimplyTranslate, "https://list.test/simply");
        Translate::setListAddress(Translate::Lingva, "https://list.test/lingva");
        // Stands in for the network in searches and translations alike. A URL that no prefix
        // matches leaves the body empty and returns 0, which is how these tests express a host
        // that does not answer.
        Translate::setFetch([this](std::vector<char>& out, const std::string& url) -> size_t {
            std::string body;
            int delayMs = 0;
            std::shared_future<void> held;
            {
                // Translations and started searches fetch on worker threads. The lock covers only
                // the bookkeeping and is released before the sleep and the wait below; otherwise
                // one held request would keep the others from being recorded.
                std::lock_guard lock(mutex_);
                asked_.push_back(url);
                held = held_;
                // There is no break, so the last match wins. The map is sorted and a shorter
                // prefix comes before its own extensions, so the longest matching prefix decides.
                for (auto& [prefix, answer] : answers_)
                    if (url.rfind(prefix, 0) == 0) {
                        body = answer.first;
                        delayMs = answer.second;
                    }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            // The future is valid only after holdAnswers(); waiting on an empty one is undefined.
            if (held.valid()) held.wait();
            out.assign(body.begin(), body.end());
            // The buffer ends with a zero byte that the returned size leaves out: "Hello" fills 6
            // bytes and returns 5.
            out.push_back(0);
            return body.size();
        });
    }
    void TearDown() override {
        // The installed function holds a pointer to this fixture, so it has to be taken out before
        // the fixture is destroyed.
        Translate::setFetch(nullptr);
        std::filesystem::remove_all(dir_);
    }
    // Takes no lock, so call it before anything that can send a request.
    void answer(const std::string& prefix, const std::string& body, int delayMs = 0) {
        answers_[prefix] = {body, delayMs};
    }
    // Answers asked for from now on wait until releaseAnswers().
    void holdAnswers() {
        // A promise gives out its future once, so a test can hold answers only once. Requests copy
        // the future when they are asked, so the hold must come before them.
        std::lock_guard lock(mutex_);
        held_ = release_.get_future().share();
    }
    // Frees every held request at once. The future stays ready, so later requests pass without
    // waiting.
    void releaseAnswers() { release_.set_value(); }
    // Runs a whole search through checkInstances and collects what the observer hears. If done is
    // not called, hosts keeps its value and completed stays false; the result must agree with what
    // done was told.
    bool search(int service, std::vector<std::string>& hosts) {
        bool completed = false;
        Translate::SearchObserver o;
        o.step = [&](const std::string& text) { steps_.push_back(text); };
        o.done = [&](bool ok, std::vector<std::string> list) {
            completed = ok;
            hosts = std::move(list);
            ++doneCalls_;
        };
        const bool ran = Translate::checkInstances(service, o);
        EXPECT_EQ(ran, completed);
        return ran;
    }

    std::string dir_;
    // Guards asked_ and held_, which the fetch function uses from other threads.
    std::mutex mutex_;
    std::map<std::string, std::pair<std::string, int>> answers_;
    // Every URL requested, in order, the instance list's own address included.
    std::vector<std::string> asked_;
    std::vector<std::string> steps_;
    int doneCalls_ = 0;
    std::promise<void> release_;
    std::shared_future<void> held_;
};

// slow.org is listed first but takes 300 ms against 20 ms for fast.org, so the order of the result
// can only come from the measured time. wrong.org and case.org answer quickly but are dropped: the
// reply must match the expected phrase exactly, letter case included.
TEST_F(InstanceSearch, KeepsRightAnswersFastestFirst) {
    answer("https://list.test/simply", "slow.org\nwrong.org\nfast.org\ncase.org\nbad/host\ndown.org\n");
    // The empty first field sends the search through the fallback field as well.
    answer("https://slow.org/", R"({"translated-text":"","translated_text":"Hello World"})", 300);
    answer("https://wrong.org/", R"({"translated-text":"Hi World"})");
    answer("https://fast.org/", R"({"translated-text":"Hello World"})", 20);
    answer("https://case.org/", R"({"translated-text":"hello world"})");
    telemetrytest::LogCapture log;
    std::vector<std::string> hosts;
    ASSERT_TRUE(search(Translate::SimplyTranslate, hosts));
    EXPECT_EQ(hosts, (std::vector<std::string>{"fast.org", "slow.org"}));
    EXPECT_EQ(steps_.size(), 6u);
    EXPECT_EQ(steps_[0], "Checking: slow.org");
    EXPECT_EQ(log.count("ERROR: Translate: Failed connection with the instance: down.org"), 1u);
    // The probe asks for English of the fixed phrase; the bad host is never asked.
    bool probed = false;
    for (const std::string& url : asked_) {
        EXPECT_EQ(url.find("bad"), std::string::npos) << url;
        if (url.rfind("https://fast.org/", 0) == 0) {
            probed = true;
            EXPECT_NE(url.find("to=en&text=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%20%D0%BC%D0%B8%D1%80"), std::string::npos);
        }
    }
    EXPECT_TRUE(probed);
}

// No answer is set for the online list, so the file in baseDir is read instead. l1.org has no
// answer either and is left out of the result.
TEST_F(InstanceSearch, LocalListWhenOnlineFails) {
    testsupport::writeText(dir_ + "/translate_instances_lingva.txt", "l1.org\nl2.org");
    answer("https://l2.org/", R"({"translation":"Hello World"})");
    telemetrytest::LogCapture log;
    std::vector<std::string> hosts;
    ASSERT_TRUE(search(Translate::Lingva, hosts));
    EXPECT_EQ(hosts, std::vector<std::string>{"l2.org"});
    EXPECT_EQ(log.count("ERROR: Chat: Translate: Couldn't get Instances list online."), 1u);
    EXPECT_EQ(log.count("INFO: Chat: Translate: Trying local..."), 1u);
}

TEST_F(InstanceSearch, NothingToSearch) {
    telemetrytest::LogCapture log;
    std::vector<std::string> hosts{"untouched"};
    EXPECT_FALSE(search(Translate::SimplyTranslate, hosts));
    EXPECT_EQ(doneCalls_, 1);  // the progress still closes
    EXPECT_EQ(log.count("ERROR: Chat: Translate: No local instances list."), 1u);
    EXPECT_EQ(log.count("ERROR: Chat: Translate: No Instances"), 1u);

    // An unknown service is refused before the observer is used, so the done count stays at 1.
    EXPECT_FALSE(search(5, hosts));
    EXPECT_EQ(doneCalls_, 1);
    EXPECT_EQ(log.count("ERROR: Chat: the Translate Service Not Supported: 5"), 1u);
}

TEST_F(InstanceSearch, OneSearchAtATime) {
    answer("https://list.test/lingva", "a.org");
    // The 400 ms keep the first search busy while the second start is tried.
    answer("https://a.org/", R"({"translation":"Hello World"})", 400);
    std::atomic<int> finished{0};
    Translate::SearchObserver o;
    o.done = [&](bool, std::vector<std::string>) { ++finished; };
    ASSERT_TRUE(Translate::startSearch(Translate::Lingva, o));
    EXPECT_FALSE(Translate::startSearch(Translate::Lingva, o));
    // The count is read as soon as searchRunning() turns false, so done has to be called before
    // that. One call in all shows that the refused start never used its observer.
    EXPECT_TRUE(telemetrytest::waitFor([] { return !Translate::searchRunning(); }, 60000));
    EXPECT_EQ(finished.load(), 1);
    EXPECT_TRUE(Translate::startSearch(Translate::Lingva, o));
    EXPECT_TRUE(telemetrytest::waitFor([] { return !Translate::searchRunning(); }, 60000));
    EXPECT_EQ(finished.load(), 2);
}

TEST_F(InstanceSearch, TranslationOnAWorker) {
    answer("https://t.org/", R"({"translation":"Hello"})", 200);
    std::atomic<bool> delivered{false};
    std::string result;
    std::mutex m;
    const auto caller = std::this_thread::get_id();
    // Must come before the request, which picks up the hold when it is asked.
    holdAnswers();
    Translate::translateAsync(Translate::Lingva, "https://t.org/api/v1/auto/en/x", [&](std::string text,
                                                                                       Translate::Outcome) {
        std::lock_guard lock(m);
        EXPECT_NE(std::this_thread::get_id(), caller);
        result = std::move(text);
        delivered = true;
    });
    // The answer is held until now: returning at all shows the call did not wait for it.
    EXPECT_FALSE(delivered);
    releaseAnswers();
    EXPECT_TRUE(telemetrytest::waitFor([&] { return delivered.load(); }, 60000));
    // delivered turns true while the callback still has m locked; taking m here waits until the
    // callback has let go of it.
    std::lock_guard lock(m);
    EXPECT_EQ(result, "Hello");
}

// Tells the two failures apart: /silent matches no prefix and returns no bytes, giving NoAnswer,
// while /page (not JSON) and /other (JSON without the expected field) did answer and give
// NoTranslation.
TEST_F(InstanceSearch, AFailedTranslationSaysWhy) {
    answer("https://t.org/good", R"({"translation":"Hello"})");
    answer("https://t.org/page", "<html>busy</html>");
    answer("https://t.org/other", R"({"text":"Hello"})");
    const struct {
        const char* url;
        std::string translation;
        Translate::Outcome why;
    } cases[] = {
        {"https://t.org/good", "Hello", Translate::Outcome::Translated},
        {"https://t.org/silent", "", Translate::Outcome::NoAnswer},
        {"https://t.org/page", "", Translate::Outcome::NoTranslation},
        {"https://t.org/other", "", Translate::Outcome::NoTranslation},
    };
    for (const auto& c : cases) {
        std::promise<std::pair<std::string, Translate::Outcome>> got;
        auto result = got.get_future();
        Translate::translateAsync(Translate::Lingva, c.url, [&got](std::string text, Translate::Outcome why) {
            got.set_value({std::move(text), why});
        });
        // The time limit turns a callback that never comes into a failed test instead of a hang.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.url;
        const auto [text, why] = result.get();
        EXPECT_EQ(text, c.translation) << c.url;
        EXPECT_EQ(why, c.why) << c.url;
    }
}

// stop() ends the search before its next probe and waits for it and for
// every translation in flight; starts are taken again afterwards.
TEST_F(InstanceSearch, StopEndsTheSearchAndWaitsForEveryRequest) {
    answer("https://list.test/lingva", "a.org\nb.org");
    answer("https://a.org/", R"({"translation":"Hello World"})");
    answer("https://t.org/", R"({"translation":"Hello"})");
    telemetrytest::LogCapture log;
    holdAnswers();
    std::atomic<int> searchDone{0}, searchCompleted{0}, delivered{0};
    Translate::SearchObserver o;
    o.done = [&](bool completed, std::vector<std::string>) {
        // Adds 1 only for a completed search, so 0 at the end, with searchDone at 1, means done
        // was told that the search did not complete.
        searchCompleted += completed;
        ++searchDone;
    };
    ASSERT_TRUE(Translate::startSearch(Translate::Lingva, o));
    const auto deliver = [&](std::string, Translate::Outcome) { ++delivered; };
    Translate::translateAsync(Translate::Lingva, "https://t.org/1", deliver);
    Translate::translateAsync(Translate::Lingva, "https://t.org/2", deliver);
    const auto asked = [this] {
        std::lock_guard lock(mutex_);
        return asked_.size();
    };
    // The three are the list request and the two translations. Neither a.org nor b.org can be
    // asked yet, because the list that names them is still held.
    ASSERT_TRUE(telemetrytest::waitFor([&] { return asked() == 3; }, 60000));

    // The answers are held until stop() has begun: what it returns to shows
    // whether it waited.
    std::atomic<int> deliveredAtStop{-1}, searchDoneAtStop{-1};
    std::thread stopper([&] {
        Translate::stop();
        deliveredAtStop = delivered.load();
        searchDoneAtStop = searchDone.load();
    });
    // The log line shows that stop() has begun and counts all three requests. Releasing sooner
    // could let the search go on to a.org before the stop.
    const bool waiting = telemetrytest::waitFor(
        [&] { return log.count("INFO: Chat: Translate: Waiting for 3 requests to end") == 1; }, 60000);
    // Release and join come before the assertion on waiting: a failed ASSERT returns at once, and
    // destroying a thread that is still joinable ends the whole program.
    releaseAnswers();
    stopper.join();
    ASSERT_TRUE(waiting) << log.text();
    EXPECT_EQ(deliveredAtStop.load(), 2);
    EXPECT_EQ(searchDoneAtStop.load(), 1);
    EXPECT_EQ(searchCompleted.load(), 0);
    EXPECT_FALSE(Translate::searchRunning());
    EXPECT_EQ(asked(), 3u);  // no instance probed after the stop
    EXPECT_EQ(log.count("INFO: Chat: Translate: Instance search stopped"), 1u);

    Translate::translateAsync(Translate::Lingva, "https://t.org/3", deliver);
    EXPECT_TRUE(telemetrytest::waitFor([&] { return delivered.load() == 3; }, 60000));
    // delivered is counted inside the callback, so the worker may still be finishing; this stop()
    // waits for it before the locals it refers to go away.
    Translate::stop();
    EXPECT_EQ(asked(), 4u);
}

}  // namespace
