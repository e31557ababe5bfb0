// The Group tab: overlay groups of the current profile. Add, rename and
// delete change the groups at once; layout edits wait for Apply.
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multi_Browser.H>
#include <FL/Fl_Spinner.H>
#include <FL/fl_ask.H>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/Status.h"
#include "core/Util.h"
#include "indicators/Indicator.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/Group.h"
#include "overlay/OSD.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/ColorMenu.h"
#include "ui/dialogs/SettingsTabs.h"
#include "ui/dialogs/SettingsWindow.h"

namespace SettingsTabs {
namespace {

struct GroupUi {
    Fl_Multi_Browser* list = nullptr;
    Fl_Input* name = nullptr;
    Fl_Button *add = nullptr, *remove = nullptr, *set = nullptr;
    Fl_Group* layout = nullptr;
    Fl_Box* position = nullptr;
    Fl_Button* convert = nullptr;
    Fl_Input *x = nullptr, *y = nullptr;
    Fl_Spinner *scale = nullptr, *unitsScale = nullptr, *columns = nullptr, *gap = nullptr, *alignment = nullptr;
    Fl_Choice* multiLayout = nullptr;
    Fl_Check_Button* showName = nullptr;
    Fl_Group* frameGroup = nullptr;
    Fl_Check_Button* frame = nullptr;
    Fl_Choice* color = nullptr;
    Fl_Spinner* lineWidth = nullptr;
};
GroupUi g;
bool convertToggle = false;
// An Apply whose formulas did not parse keeps the tab's marks for the next one.
bool keepMarks = false;

bool marked(const Fl_Widget* w) { return w->argument() == 1; }

int currentGroup() {
    const int line = g.list->value();
    return line >= 1 && line <= static_cast<int>(osdGroups.size()) ? line - 1 : -1;
}

Fl_Spinner* spinner(int x, int y, int w, double lo, double hi, double step) {
    auto* s = new Fl_Spinner(x, y, w, 25);
    s->range(lo, hi);
    s->step(step);
    s->align(FL_ALIGN_LEFT);
    return s;
}

void setFrameControlsActive(bool on) {
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(g.color), static_cast<Fl_Widget*>(g.lineWidth)}) {
        if (on)
            w->activate();
        else
            w->deactivate();
    }
}

void onFrame(Fl_Widget* w, void*) {
    setFrameControlsActive(g.frame->value() != 0);
    markIfShown(w);
}

void selectLine(int line) {
    g.list->deselect();
    if (line >= 1 && line <= g.list->size()) g.list->select(line);
    g.list->value(line);
    g.list->do_callback();
}

void onSelect(Fl_Widget*, void*) {
    const bool applyWasActive = currentApplyButton && currentApplyButton->active();
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        const int k = currentGroup();
        if (k < 0) return;
        selectedGroupIndex = k;
        const OSD::Group& group = osdGroups[static_cast<size_t>(k)];
        g.name->value(group.name.c_str());
        g.x->value(group.osdX.c_str());
        g.x->position(0);
        g.y->value(group.osdY.c_str());
        g.y->position(0);
        g.multiLayout->value(group.layout == 1 ? 1 : 0);
        g.scale->value(std::round(group.fontScale * 100.0f));
        g.unitsScale->value(std::round(group.unitsScale * 100.0f));
        g.columns->value(group.numColumns);
        g.gap->value(group.columnGap);
        g.alignment->value(group.valueGap);
        g.frame->value(group.frame != 0);
        g.lineWidth->value(group.frameLineWidth);
        g.color->value(group.color >= 0 && group.color < g.color->size() - 1 ? group.color : 0);
        g.showName->value(group.showName);
    }
    setFrameControlsActive(g.frame->value() != 0);
    takeChangeMarks(g.layout);
    takeChangeMarks(g.frameGroup);
    if (currentApplyButton && !applyWasActive) currentApplyButton->deactivate();
}

void setGroupName(OSD::Group& group, const std::string& name) {
    group.name = name;
    group.displayName = name;
    group.showSubGroupNumber = sanitizeFormatString(group.displayName);
}

bool nameTaken(const std::string& name) {
    for (const OSD::Group& group : osdGroups)
        if (group.name == name) return true;
    return false;
}

void onAdd(Fl_Widget*, void*) {
    const std::string name = sanitizeName(g.name->value());
    if (name.empty()) return;
    bool full = false;
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        full = osdGroups.size() >= OSD::kMaxGroups;
        if (!full) {
            if (nameTaken(name)) return;
            OSD::Group group;
            setGroupName(group, name);
            // Never placed: the overlay keeps its rows clear of the groups before it.
            osdGroups.push_back(std::move(group));
            OSD::updateGeometry();
            g.list->add(name.c_str());
            MainWindow::rebuildIndicatorTree();
            setSettingsModified();
        }
    }
    if (full) {
        centerMessageBox();
        Util::errorMessage("Max Number of Groups", "ERROR");
        return;
    }
    selectLine(g.list->size());
}

void onRename(Fl_Widget*, void*) {
    const std::string name = sanitizeName(g.name->value());
    int line = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        if (name.empty() || nameTaken(name)) return;
        const int k = currentGroup();
        if (k < 0) return;
        setGroupName(osdGroups[static_cast<size_t>(k)], name);
        g.list->text(k + 1, name.c_str());
        MainWindow::rebuildIndicatorTree();
        setSettingsModified();
        line = k + 1;
    }
    g.list->deselect();
    g.list->select(line);
    g.list->value(line);
}

void onDelete(Fl_Widget*, void*) {
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        if (osdGroups.size() <= 1 || currentGroup() < 0) return;
    }
    centerMessageBox();
    const std::string& question = sectionText(Locale::SecGroupSettingsWindowHints, 3);
    if (askChoice(question.c_str(), fl_yes, fl_no) != 0) return;
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        const int k = currentGroup();
        if (osdGroups.size() <= 1 || k < 0) return;
        const uint32_t removed = static_cast<uint32_t>(k);
        const size_t heir = k == 0 ? 1 : 0;
        for (uint32_t id : osdGroups[static_cast<size_t>(k)].indicatorIds)
            osdGroups[heir].indicatorIds.push_back(id);
        for (auto& [id, ind] : liveIndicators) {
            if (ind.group_id == removed)
                ind.group_id = 0;
            else if (ind.group_id > removed)
                --ind.group_id;
        }
        osdGroups.erase(osdGroups.begin() + k);
        g.list->remove(k + 1);
        if (selectedGroupIndex >= static_cast<int32_t>(osdGroups.size())) selectedGroupIndex = 0;
        OSD::updateGeometry();
        rebuildIndicatorOrder();
        MainWindow::rebuildIndicatorTree();
        setSettingsModified();
    }
    selectLine(1);
}

// The whole text is a number (leading white space allowed).
bool isNumber(const char* text, double& v) {
    char* end = nullptr;
    v = std::strtod(text, &end);
    return end != text && *end == '\0';
}

void toRelative(Fl_Input* in, double v, const char* axis, uint32_t size) {
    char out[64];
    if (v > 0 && size > 0)
        std::snprintf(out, sizeof out, "%s * %.5g", axis, v / size);
    else
        std::snprintf(out, sizeof out, "0");
    in->value(out);
}

void toAbsolute(Fl_Input* in) {
    double v = 0;
    if (evaluatePositionExpression(in->value(), &v) != 0) return;
    char out[64];
    std::snprintf(out, sizeof out, "%g", std::round(v));
    in->value(out);
}

void onConvert(Fl_Widget*, void*) {
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        double vx = 0, vy = 0;
        const bool nx = isNumber(g.x->value(), vx), ny = isNumber(g.y->value(), vy);
        const uint32_t sw = appState.screenWidth, sh = appState.screenHeight;
        if (nx && ny) {
            if (!convertToggle) {
                toRelative(g.x, vx, "sw", sw);
                toRelative(g.y, vy, "sh", sh);
            }
            convertToggle = !convertToggle;
        } else if (nx) {
            if (!convertToggle)
                toRelative(g.x, vx, "sw", sw);
            else
                toAbsolute(g.y);
            convertToggle = !convertToggle;
        } else if (ny) {
            if (!convertToggle)
                toRelative(g.y, vy, "sh", sh);
            else
                toAbsolute(g.x);
            convertToggle = !convertToggle;
        } else {
            toAbsolute(g.x);
            toAbsolute(g.y);
            convertToggle = false;
        }
    }
    g.x->position(0);
    g.y->position(0);
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(g.convert), static_cast<Fl_Widget*>(g.x),
                         static_cast<Fl_Widget*>(g.y)})
        markIfShown(w);
}

// Checks a marked position input: false with the error text on a formula
// that does not parse; else the trimmed text and its value.
bool checkPosition(Fl_Input* in, const char* axis, std::string& text, double& value, std::string& error) {
    text = in->value();
    Util::ltrim(text);
    Util::rtrim(text);
    value = 0;
    const int at = evaluatePositionExpression(text, &value);
    if (at > 0) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "Group Position(%s): Grammar error at %d", axis, at);
        error = buf;
        return false;
    }
    if (at < 0) {
        text = "0";
        value = 0;
    }
    return true;
}

}  // namespace

void buildGroupTab(Fl_Group*) {
    g.list = new Fl_Multi_Browser(10, 34, 240, 127);
    g.list->format_char(0);  // names are shown as typed
    g.name = new Fl_Input(260, 34, 150, 28);
    g.name->maximum_size(16);
    g.add = new Fl_Button(260, 67, 72, 25);
    g.remove = new Fl_Button(338, 67, 72, 25);
    g.set = new Fl_Button(260, 97, 72, 25);

    g.layout = new Fl_Group(5, 190, 410, 205);
    g.layout->box(FL_THIN_DOWN_FRAME);
    g.layout->align(FL_ALIGN_TOP_LEFT);
    g.convert = new Fl_Button(10, 197, 25, 25, "@<->");
    g.convert->labelsize(11);
    g.position = new Fl_Box(40, 197, 90, 25);
    g.position->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    g.x = new Fl_Input(150, 197, 125, 25);
    g.y = new Fl_Input(285, 197, 125, 25);
    g.scale = spinner(150, 227, 70, 25, 200, 5);
    g.unitsScale = spinner(340, 227, 70, 25, 100, 5);
    g.multiLayout = new Fl_Choice(150, 257, 120, 25);
    g.multiLayout->align(FL_ALIGN_LEFT);
    g.columns = spinner(150, 287, 70, 1, 16, 1);
    g.gap = spinner(150, 317, 70, 1, 128, 1);
    g.alignment = spinner(340, 317, 70, -32, 32, 1);
    g.showName = new Fl_Check_Button(10, 355, 250, 25);
    g.layout->end();

    g.frameGroup = new Fl_Group(5, 420, 410, 35);
    g.frameGroup->box(FL_THIN_DOWN_FRAME);
    g.frame = new Fl_Check_Button(10, 425, 90, 25);
    g.color = new Fl_Choice(105, 425, 150, 25);
    g.lineWidth = spinner(340, 425, 70, 0, 32, 1);
    g.frameGroup->end();
    setFrameColorChoice(g.color);
}

void wireGroupTab() {
    g.list->callback(onSelect);
    g.list->when(FL_WHEN_CHANGED);
    g.add->callback(onAdd);
    g.set->callback(onRename);
    g.remove->callback(onDelete);
    g.convert->callback(onConvert);
    g.frame->callback(onFrame);
}

void trackGroupChanges() {
    trackChildChanges(g.layout);
    trackChildChanges(g.frameGroup);
}

void clearGroupMarks() {
    if (keepMarks) {
        keepMarks = false;
        return;
    }
    takeChangeMarks(g.layout);
    takeChangeMarks(g.frameGroup);
}

void updateGroupTexts() {
    static const WidgetTextTable listTexts =
        makeWidgetTextTable({{g.add, 1}, {g.remove, 2}, {g.set, 4}, {g.name, 7}});
    static const WidgetTextTable listLabels = makeWidgetTextTable({{g.add, 1}, {g.remove, 2}, {g.set, 4}});
    applyLabels(listLabels, Locale::text(Locale::SecGroupSettingsWindow));
    applyTooltips(listTexts, Locale::text(Locale::SecGroupSettingsWindowHints));
    static const WidgetTextTable labels = makeWidgetTextTable({
        {g.layout, 26}, {g.position, 51}, {g.scale, 35}, {g.unitsScale, 37}, {g.multiLayout, 6},
        {g.columns, 20}, {g.gap, 25}, {g.alignment, 24}, {g.frame, 31}, {g.showName, 103},
    });
    static const WidgetTextTable hints = makeWidgetTextTable({
        {g.x, 47}, {g.y, 49}, {g.convert, 105}, {g.multiLayout, 6}, {g.columns, 20}, {g.gap, 25},
        {g.alignment, 24}, {g.frame, 31}, {g.color, 32}, {g.lineWidth, 33},
    });
    applyLabels(labels, Locale::text(Locale::SecSettingsWindow));
    applyTooltips(hints, Locale::text(Locale::SecSettingsWindowHints));
    const int selected = g.multiLayout->value();
    g.multiLayout->clear();
    for (uint32_t id : {0u, 1u})
        g.multiLayout->add(escapeMenuLabel(sectionText(Locale::SecGroupMultiValueLayout, id)).c_str());
    g.multiLayout->value(selected < 0 ? 0 : selected);
}

void fillGroupTab() {
    g.list->clear();
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        for (const OSD::Group& group : osdGroups) g.list->add(group.name.c_str());
    }
    const int line = SettingsWindow::selectedGroup + 1;
    selectLine(line >= 1 && line <= g.list->size() ? line : 1);
}

// globalMutex held. Every marked formula is checked before anything is
// written, so a failing one leaves the group untouched and the edits marked.
std::string applyGroupTab() {
    const int k = currentGroup();
    if (k < 0) return {};
    OSD::Group& current = osdGroups[static_cast<size_t>(k)];
    const bool xMarked = marked(g.x), yMarked = marked(g.y);
    std::string xText, yText, error;
    double x = 0, y = 0;
    if ((xMarked && !checkPosition(g.x, "X", xText, x, error)) ||
        (yMarked && !checkPosition(g.y, "Y", yText, y, error))) {
        keepMarks = true;
        return error;
    }
    if (xMarked) current.osdX = xText;
    if (yMarked) current.osdY = yText;
    const int dx = xMarked ? static_cast<int>(std::round(x)) - current.x : 0;
    const int dy = yMarked ? static_cast<int>(std::round(y)) - current.y : 0;

    for (int line = 1; line <= g.list->size(); ++line) {
        if (!g.list->selected(line) || line - 1 >= static_cast<int>(osdGroups.size())) continue;
        OSD::Group& group = osdGroups[static_cast<size_t>(line - 1)];
        if (line - 1 != k) {
            if (dx != 0) group.osdX = std::to_string(group.x + dx);
            if (dy != 0) group.osdY = std::to_string(group.y + dy);
        }
        if (marked(g.scale)) group.fontScale = static_cast<float>(g.scale->value() * 0.01);
        if (marked(g.unitsScale)) group.unitsScale = static_cast<float>(g.unitsScale->value() * 0.01);
        if (marked(g.columns)) group.numColumns = static_cast<int32_t>(g.columns->value());
        if (marked(g.gap)) group.columnGap = static_cast<int32_t>(g.gap->value());
        if (marked(g.alignment)) group.valueGap = static_cast<int32_t>(g.alignment->value());
        if (marked(g.multiLayout)) group.layout = g.multiLayout->value() == 1 ? 1 : 0;
        if (marked(g.showName)) group.showName = g.showName->value() != 0;
        if (g.frame->value()) {
            if (marked(g.color))
                group.color = g.color->value() < 0 ? 0 : g.color->value();
            else if (marked(g.frame))
                group.color = 0;
            if (marked(g.lineWidth)) {
                const int w = static_cast<int>(g.lineWidth->value());
                group.frameLineWidth = w < 0 ? 0 : (w > 32 ? 32 : w);
                group.frame = w < 1 ? 1 : 2;
            } else if (marked(g.frame)) {
                group.frameLineWidth = 0;
                group.frame = 1;
            }
        } else if (marked(g.frame)) {
            group.color = 0;
            group.frame = 0;
            group.frameLineWidth = 0;
        }
    }
    if (xMarked) g.x->value(current.osdX.c_str());
    if (yMarked) g.y->value(current.osdY.c_str());
    g.color->value(current.color >= 0 && current.color < g.color->size() - 1 ? current.color : 0);
    g.lineWidth->value(current.frameLineWidth);
    const bool changed = takeChangeMarks(g.layout);
    if (takeChangeMarks(g.frameGroup) || changed) settings.modified = true;
    return {};
}

}  // namespace SettingsTabs
