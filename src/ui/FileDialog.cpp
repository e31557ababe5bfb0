/*
 * Turns the filter text into the toolkit's form, opens the system's file chooser and reports the
 * outcome as 0, 1 or -1. show() calls toolkitFilter, which builds on parseFilters, and keeps the
 * program's X error handler in force with a timer while the chooser runs. The path changes only on
 * a successful choice.
 */
#include "ui/FileDialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>

#include <cstdlib>

#include "platform/X11Errors.h"

namespace {

// The chooser may load a library that puts in an X error handler of its own,
// one that ends the process; ours goes back in while it is open and after.
void keepErrorHandler(void*) {
    X11Errors::install();
    // Sets itself up again every quarter second until show() removes it.
    Fl::repeat_timeout(0.25, keepErrorHandler);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> FileDialog::parseFilters() const {
    std::vector<std::pair<std::string, std::string>> list;
    size_t start = 0;
    while (start < filters.size()) {
        const size_t tab = filters.find('\t', start);
        // "Text\t*.txt\nLogs\t*.log" gives (Text, *.txt) and (Logs, *.log), then the fixed last
        // entry. Text without a tab ends the list, so an empty filter text leaves "All files"
        // alone.
        if (tab == std::string::npos) break;
        size_t end = filters.find('\n', tab + 1);
        const bool lastEntry = end == std::string::npos;
        if (lastEntry) end = filters.size();
        std::string pattern = filters.substr(tab + 1, end - tab - 1);
        if (pattern.size() < 2) break;
        list.emplace_back(filters.substr(start, tab - start), std::move(pattern));
        if (lastEntry) break;
        start = end + 1;
    }
    list.emplace_back("All files", "*.*");
    return list;
}

std::string FileDialog::toolkitFilter() const {
    std::string out;
    for (const auto& [description, patterns] : parseFilters()) {
        // "*.a;*.b" becomes "*.{a,b}"; "*.*" is every file.
        std::vector<std::string> extensions;
        std::string first;
        bool allExtensions = true;
        size_t start = 0;
        // With <= an empty pattern text still passes once and ends with no first pattern. After
        // the last piece start is size + 1, which ends the loop.
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos) end = patterns.size();
            const std::string p = patterns.substr(start, end - start);
            if (!p.empty()) {
                if (first.empty()) first = p;
                // Only a plain "*.ext" can go into the braces; a further wildcard or bracket in
                // the extension rules the joined form out.
                if (p.rfind("*.", 0) == 0 && p.size() > 2 && p.find_first_of("*?[{", 2) == std::string::npos)
                    extensions.push_back(p.substr(2));
                else
                    allExtensions = false;
            }
            start = end + 1;
        }
        std::string pattern;
        if (first == "*.*" || first.empty()) {
            pattern = "*";
        } else if (allExtensions && extensions.size() > 1) {
            pattern = "*.{";
            for (size_t i = 0; i < extensions.size(); ++i) pattern += (i ? "," : "") + extensions[i];
            pattern += "}";
        } else {
            // Used for a single pattern and for a mix that cannot be joined: "*.log;data*" becomes
            // "*.log".
            pattern = first;
        }
        if (!out.empty()) out += '\n';
        out += description + '\t' + pattern;
    }
    return out;
}

int FileDialog::show() {
    // Refused before a chooser exists, so a bad mode or a missing display has no side effects.
    if (mode < 0 || mode > 2) return -1;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return -1;
    Fl_Native_File_Chooser chooser;
    chooser.type(mode == 1   ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                 : mode == 2 ? Fl_Native_File_Chooser::BROWSE_DIRECTORY
                             : Fl_Native_File_Chooser::BROWSE_FILE);
    if (mode == 1 && (overwritePrompt & 1)) chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
    chooser.title(title.c_str());
    const std::string filter = toolkitFilter();
    chooser.filter(filter.c_str());
    if (!folder.empty()) chooser.directory(folder.c_str());
    chooser.preset_file(path.c_str());
    // The timer fires from the toolkit's event loop while the chooser is open. It is removed
    // afterwards, and one last install covers the time since its last run.
    Fl::add_timeout(0.25, keepErrorHandler);
    const int shown = chooser.show();
    Fl::remove_timeout(keepErrorHandler);
    X11Errors::install();
    // The toolkit returns 0 for a choice, 1 for cancel and -1 for an error.
    switch (shown) {
    case 0: break;
    case 1: return 1;
    default: return -1;
    }
    const char* chosen = chooser.filename();
    // An empty name counts as cancelled and leaves path as the caller proposed it.
    if (!chosen || !*chosen) return 1;
    path = chosen;
    return 0;
}

FileDialog makeFileDialog(int mode, const std::string& title, const std::string& filters,
                          const std::string& folder, const std::string& proposed) {
    FileDialog dialog;
    dialog.mode = mode;
    dialog.title = title;
    dialog.filters = filters;
    dialog.folder = folder;
    dialog.path = proposed;
    return dialog;
}
