#pragma once
// Texts of the chart window. No text section covers this window, so each
// text carries its English and Russian wording and follows the built-in
// language; a loaded locale leaves them English.
#include <string>

namespace plottext {

enum Id : int {
    Profiles,
    Data,
    Theme,
    Light,
    Dark,
    Screenshot,
    Create,
    Delete,
    Save,
    RecentLogs,
    LoadCsv,
    AreYouSure,
    CreateUnsaved,
    DeleteProfile,
    SaveProfile,
    Name,
    Ok,
    Cancel,
    Yes,
    No,
    LoadCsvFile,
    Pick,
    NameValue,
    Custom,
    Error,
    BenchmarkMode,
    Enable,
    Disable,
    Logging,
    Start,
    Stop,
    DataCaption,
    RightClick,
    PlotSettings,
    XAxis,
    YAxis,
    AutoFit,
    Lock,
    Min,
    Max,
    Line,
    Width,
    Colormap,
    DropHere,
    SavedAt,
    Legend,
    Horizontal,
    Title,
    MousePosition,
    Frame,
    NorthWest,
    North,
    NorthEast,
    West,
    Center,
    East,
    SouthWest,
    South,
    SouthEast,
    TitleNone,
    TitleBenchmark,
    TitleEnabled,
    TitleDisabled,
    TitleLogging,
    WindowTitle,
    DisableClears,
    LiveData,
    Count
};

// While one lives, the calling thread's texts are in the language given: the
// render thread takes it at the start of a frame.
class FrameLanguage {
public:
    explicit FrameLanguage(bool russian);
    ~FrameLanguage();
    FrameLanguage(const FrameLanguage&) = delete;
    FrameLanguage& operator=(const FrameLanguage&) = delete;

private:
    int previous_;
};
// Whether texts are Russian: the frame's language, else the settings' (a
// thread without a frame language is the one that changes it).
bool russian();

// The text in the current language.
const char* get(Id id);
// The English text, whatever the language.
const char* english(Id id);
// A log column's name as the chart shows it: the time column and the
// built-in indicators' names (with what follows them from the first '[')
// in the chart's language, whichever built-in language wrote them; other
// names as written. The text lasts until a few more calls.
const char* columnName(const std::string& name);
// "text###key": a GUI label whose identity stays the same in every language.
const char* label(Id id, const char* key);

}  // namespace plottext
