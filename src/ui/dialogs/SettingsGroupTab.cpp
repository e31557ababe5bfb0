// The Group tab: overlay groups of the current profile. The tab edits a draft
// of the groups: adds and renames change the draft at once; Apply commits it,
// the deletes and the layout edits into the set, and marks the profile
// changed only then. Cancel (or the close box) drops the draft, and the edits
// typed for each group are kept until then.
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multi_Browser.H>
#include <FL/Fl_Spinner.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/Status.h"
#include "core/Util.h"
#include "indicators/Indicator.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSet.h"
#include "indicators/Group.h"
#include "locale/BoxTexts.h"
#include "overlay/OSD.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/ColorMenu.h"
#include "ui/dialogs/SettingsTabs.h"
#include "ui/dialogs/SettingsWindow.h"

namespace SettingsTabs {
namespace {

// The layout fields of the tab, in the order an edit stores them.
enum Field { FX, FY, FScale, FUnits, FColumns, FGap, FAlign, FLayout, FShowName, FFrame, FColor, FLineWidth, FCount };

// What the controls hold for one group: every value, and which ones the
// player changed.
struct GroupEdit {
    bool on[FCount] = {};
    std::string x, y;
    double v[FCount] = {};
    bool any() const {
        for (bool b : on)
            if (b) return true;
        return false;
    }
};

// The groups as the tab edits them: a copy of the set's, taken when the tab
// is filled or applied, with the groups added since at its end.
struct GroupsDraft {
    std::vector<Groups::Group> groups;
    // How many groups the set held when the copy was taken.
    size_t taken = 0;
    // A group was added or renamed.
    bool structureChanged = false;
};

}  // namespace

struct GroupTab {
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

    // Edits typed for groups the list has left, by group index; empty = none.
    std::vector<GroupEdit> pendingEdits;
    // The group whose values the controls show; -1 before the first selection.
    int shownGroup = -1;
    // The group each line of the list shows, by index in the draft; the groups
    // deleted since the last Apply, in the order deleted (indices in the draft,
    // which only Apply shrinks).
    std::vector<int> rows;
    std::vector<int> pendingDeletes;
    GroupsDraft draft;

    bool convertToggle = false;
    // An Apply whose formulas did not parse keeps the tab's marks for the next one.
    bool keepMarks = false;
};
GroupTab* newGroupTab() { return new GroupTab; }

namespace {

GroupTab& g() { return groupTab(); }

bool marked(const Fl_Widget* w) { return w->argument() == 1; }

// The group a list line shows; -1 when none.
int groupOfLine(int line) {
    if (line < 1 || line > static_cast<int>(g().rows.size())) return -1;
    const int k = g().rows[static_cast<size_t>(line - 1)];
    return k < static_cast<int>(g().draft.groups.size()) ? k : -1;
}

int currentGroup() { return groupOfLine(g().list->value()); }

// The list line showing a group; 0 when none.
int lineOfGroup(int k) {
    for (size_t i = 0; i < g().rows.size(); ++i)
        if (g().rows[i] == k) return static_cast<int>(i) + 1;
    return 0;
}

Fl_Widget* fieldWidget(int f) {
    Fl_Widget* const widgets[FCount] = {g().x,       g().y,       g().scale,    g().unitsScale, g().columns, g().gap,
                                        g().alignment, g().multiLayout, g().showName, g().frame,      g().color,   g().lineWidth};
    return widgets[f];
}

GroupEdit captureEdit() {
    GroupEdit e;
    for (int f = 0; f < FCount; ++f) e.on[f] = marked(fieldWidget(f));
    e.x = g().x->value();
    e.y = g().y->value();
    e.v[FScale] = g().scale->value();
    e.v[FUnits] = g().unitsScale->value();
    e.v[FColumns] = g().columns->value();
    e.v[FGap] = g().gap->value();
    e.v[FAlign] = g().alignment->value();
    e.v[FLayout] = g().multiLayout->value();
    e.v[FShowName] = g().showName->value();
    e.v[FFrame] = g().frame->value();
    e.v[FColor] = g().color->value();
    e.v[FLineWidth] = g().lineWidth->value();
    return e;
}

// Puts the changed values of an edit back into the controls, marked.
void loadEdit(const GroupEdit& e) {
    if (e.on[FX]) g().x->value(e.x.c_str());
    if (e.on[FY]) g().y->value(e.y.c_str());
    Fl_Spinner* spinners[] = {g().scale, g().unitsScale, g().columns, g().gap, g().alignment, g().lineWidth};
    const int spinnerFields[] = {FScale, FUnits, FColumns, FGap, FAlign, FLineWidth};
    for (size_t i = 0; i < std::size(spinners); ++i)
        if (e.on[spinnerFields[i]]) spinners[i]->value(e.v[spinnerFields[i]]);
    if (e.on[FLayout]) g().multiLayout->value(static_cast<int>(e.v[FLayout]));
    if (e.on[FColor]) g().color->value(static_cast<int>(e.v[FColor]));
    if (e.on[FShowName]) g().showName->value(static_cast<int>(e.v[FShowName]));
    if (e.on[FFrame]) g().frame->value(static_cast<int>(e.v[FFrame]));
    for (int f = 0; f < FCount; ++f)
        if (e.on[f]) fieldWidget(f)->argument(1);
}

GroupEdit* pendingFor(int k) {
    if (k < 0 || k >= static_cast<int>(g().pendingEdits.size())) return nullptr;
    return g().pendingEdits[static_cast<size_t>(k)].any() ? &g().pendingEdits[static_cast<size_t>(k)] : nullptr;
}

void keepPending(int k, const GroupEdit& e) {
    if (k < 0) return;
    if (k >= static_cast<int>(g().pendingEdits.size())) g().pendingEdits.resize(static_cast<size_t>(k) + 1);
    g().pendingEdits[static_cast<size_t>(k)] = e;
}

Groups::Group copyOfGroup(const Groups::Group& o) {
    Groups::Group c;
    c.x = o.x;
    c.y = o.y;
    c.w = o.w;
    c.h = o.h;
    c.fontScale = o.fontScale;
    c.unitsScale = o.unitsScale;
    c.layout = o.layout;
    c.numColumns = o.numColumns;
    c.columnGap = o.columnGap;
    c.valueGap = o.valueGap;
    c.color = o.color;
    c.frame = o.frame;
    c.frameLineWidth = o.frameLineWidth;
    c.showName = o.showName;
    c.showSubGroupNumber = o.showSubGroupNumber;
    c.osdX = o.osdX;
    c.osdY = o.osdY;
    c.name = o.name;
    c.displayName = o.displayName;
    c.indicatorIds = o.indicatorIds;
    return c;
}

// Main thread.
void takeDraft() {
    GroupsDraft& draft = g().draft;
    draft.groups.clear();
    for (const Groups::Group& group : readIndicatorSet().osdGroups) draft.groups.push_back(copyOfGroup(group));
    draft.taken = draft.groups.size();
    draft.structureChanged = false;
}

Fl_Spinner* spinner(int x, int y, int w, double lo, double hi, double step) {
    auto* s = new Fl_Spinner(x, y, w, 25);
    s->range(lo, hi);
    s->step(step);
    s->align(FL_ALIGN_LEFT);
    return s;
}

void setFrameControlsActive(bool on) {
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(g().color), static_cast<Fl_Widget*>(g().lineWidth)}) {
        if (on)
            w->activate();
        else
            w->deactivate();
    }
}

void onFrame(Fl_Widget* w, void*) {
    setFrameControlsActive(g().frame->value() != 0);
    markIfShown(w);
}

void selectLine(int line) {
    g().list->deselect();
    if (line >= 1 && line <= g().list->size()) g().list->select(line);
    g().list->value(line);
    g().list->do_callback();
}

void onSelect(Fl_Widget*, void*) {
    const bool applyWasActive = currentApplyButton && currentApplyButton->active();
    const GroupEdit* pending = nullptr;
    {
        const int k = currentGroup();
        if (k < 0) return;
        if (k == g().shownGroup) return;
        // What was typed for the group left stays for Apply, or for its return.
        if (g().shownGroup >= 0) keepPending(g().shownGroup, captureEdit());
        g().shownGroup = k;
        pending = pendingFor(k);
        const Groups::Group& group = g().draft.groups[static_cast<size_t>(k)];
        g().name->value(group.name.c_str());
        g().x->value(group.osdX.c_str());
        g().x->position(0);
        g().y->value(group.osdY.c_str());
        g().y->position(0);
        g().multiLayout->value(group.layout == 1 ? 1 : 0);
        g().scale->value(std::round(group.fontScale * 100.0f));
        g().unitsScale->value(std::round(group.unitsScale * 100.0f));
        g().columns->value(group.numColumns);
        g().gap->value(group.columnGap);
        g().alignment->value(group.valueGap);
        g().frame->value(group.frame != 0);
        g().lineWidth->value(group.frameLineWidth);
        g().color->value(group.color >= 0 && group.color < g().color->size() - 1 ? group.color : 0);
        g().showName->value(group.showName);
    }
    takeChangeMarks(g().layout);
    takeChangeMarks(g().frameGroup);
    if (pending) loadEdit(*pending);
    setFrameControlsActive(g().frame->value() != 0);
    if (currentApplyButton && !applyWasActive) currentApplyButton->deactivate();
}

void setGroupName(Groups::Group& group, const std::string& name) {
    group.name = name;
    group.displayName = name;
    group.showSubGroupNumber = sanitizeFormatString(group.displayName);
}

// A name is taken by a group the list shows: one deleted in the draft gives
// its name up at once.
bool nameTaken(const std::string& name) {
    for (int k : g().rows)
        if (k >= 0 && static_cast<size_t>(k) < g().draft.groups.size() &&
            g().draft.groups[static_cast<size_t>(k)].name == name)
            return true;
    return false;
}

void refuseTakenName(const std::string& name) {
    logPrintf("INFO: Settings: Group name in use: %s\n", name.c_str());
    centerMessageBox();
    Util::messageBox(Locale::boxFill(Locale::boxText(Locale::Box::GroupNameTaken), {name}).c_str(),
                     Locale::boxText(Locale::Box::WarningTitle));
}

// The draft differs from the set: Apply can commit it.
void lightApply() {
    if (settingsShown() && currentApplyButton) currentApplyButton->activate();
}

void onAdd(Fl_Widget*, void*) {
    GroupsDraft& draft = g().draft;
    const std::string name = sanitizeName(g().name->value());
    if (name.empty()) return;
    bool full = false;
    {
        full = draft.groups.size() >= Groups::kMaxGroups;
        if (!full) {
            if (nameTaken(name)) {
                refuseTakenName(name);
                return;
            }
            Groups::Group group;
            setGroupName(group, name);
            // Never placed: the overlay keeps its rows clear of the groups
            // before it.
            draft.groups.push_back(std::move(group));
            g().rows.push_back(static_cast<int>(draft.groups.size()) - 1);
            g().list->add(name.c_str());
            draft.structureChanged = true;
        }
    }
    if (full) {
        centerMessageBox();
        Util::errorMessage(Locale::boxText(Locale::Box::MaxGroups), Locale::boxText(Locale::Box::ErrorTitle));
        return;
    }
    selectLine(g().list->size());
    lightApply();
}

void onRename(Fl_Widget*, void*) {
    const std::string name = sanitizeName(g().name->value());
    int line = 0;
    {
        if (name.empty()) return;
        const int k = currentGroup();
        if (k < 0) return;
        if (g().draft.groups[static_cast<size_t>(k)].name == name) return;
        if (nameTaken(name)) {
            refuseTakenName(name);
            return;
        }
        setGroupName(g().draft.groups[static_cast<size_t>(k)], name);
        line = g().list->value();
        g().list->text(line, name.c_str());
        g().draft.structureChanged = true;
    }
    g().list->deselect();
    g().list->select(line);
    g().list->value(line);
    lightApply();
}

// The draft's adds and renames into the set: the groups the set held when the
// draft was taken keep their places, the added ones follow. Main thread.
void commitStructure(IndicatorSet& set) {
    const GroupsDraft& draft = g().draft;
    if (!draft.structureChanged) return;
    const size_t kept = std::min(draft.taken, set.osdGroups.size());
    for (size_t j = 0; j < kept; ++j) {
        const Groups::Group& drafted = draft.groups[j];
        Groups::Group& group = set.osdGroups[j];
        group.name = drafted.name;
        group.displayName = drafted.displayName;
        group.showSubGroupNumber = drafted.showSubGroupNumber;
    }
    for (size_t j = draft.taken; j < draft.groups.size() && set.osdGroups.size() < Groups::kMaxGroups; ++j)
        set.osdGroups.push_back(copyOfGroup(draft.groups[j]));
    OSD::updateGeometry();
    MainWindow::rebuildIndicatorTree();
}

// The group leaves the list at once; the set, the overlay and the log
// columns change at Apply.
void onDelete(Fl_Widget*, void*) {
    if (g().list->size() <= 1 || currentGroup() < 0) return;
    centerMessageBox();
    const std::string& question = sectionText(Locale::SecGroupSettingsWindowHints, 3);
    if (askChoice(question.c_str(), fl_yes, fl_no) != 0) return;
    const int line = g().list->value();
    const int k = groupOfLine(line);
    if (g().list->size() <= 1 || k < 0) return;
    g().pendingDeletes.push_back(k);
    g().rows.erase(g().rows.begin() + (line - 1));
    if (k < static_cast<int>(g().pendingEdits.size())) g().pendingEdits[static_cast<size_t>(k)] = GroupEdit{};
    // The deleted group's controls are dropped; the next selection fills them.
    g().shownGroup = -1;
    g().list->remove(line);
    selectLine(1);
    lightApply();
}

// Apply: the deletes since the last one, in their order, each handing its
// indicators to the first group left. True when the logged columns changed
// order. Main thread.
bool applyDeletes() {
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    const std::vector<uint32_t> loggedBefore = loggedIndicatorOrder();
    std::vector<int> gone;
    for (int original : g().pendingDeletes) {
        int k = original;
        for (int earlier : gone)
            if (earlier < original) --k;
        gone.push_back(original);
        if (k < 0 || k >= static_cast<int>(set.osdGroups.size()) || set.osdGroups.size() <= 1) continue;
        const uint32_t removed = static_cast<uint32_t>(k);
        const size_t heir = k == 0 ? 1 : 0;
        for (uint32_t id : set.osdGroups[static_cast<size_t>(k)].indicatorIds)
            set.osdGroups[heir].indicatorIds.push_back(id);
        // Only the records whose group number changes are touched.
        for (const auto& [id, ind] : std::as_const(set.liveIndicators)) {
            if (ind.group_id == removed)
                set.liveIndicators.at(id).group_id = 0;
            else if (ind.group_id > removed)
                --set.liveIndicators.at(id).group_id;
        }
        set.osdGroups.erase(set.osdGroups.begin() + k);
        int32_t& selected = MainWindow::selectedGroup;
        if (selected == k)
            selected = 0;
        else if (selected > k)
            --selected;
        logPrintf("INFO: Settings: Group deleted\n");
    }
    g().pendingDeletes.clear();
    g().rows.clear();
    for (size_t i = 0; i < set.osdGroups.size(); ++i) g().rows.push_back(static_cast<int>(i));
    g().shownGroup = currentGroup();
    if (MainWindow::selectedGroup >= static_cast<int32_t>(set.osdGroups.size())) MainWindow::selectedGroup = 0;
    OSD::updateGeometry();
    rebuildIndicatorOrder();
    MainWindow::rebuildIndicatorTree();
    return loggedIndicatorOrder() != loggedBefore;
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
        double vx = 0, vy = 0;
        const bool nx = isNumber(g().x->value(), vx), ny = isNumber(g().y->value(), vy);
        const uint32_t sw = appState.screenWidth, sh = appState.screenHeight;
        if (nx && ny) {
            if (!g().convertToggle) {
                toRelative(g().x, vx, "sw", sw);
                toRelative(g().y, vy, "sh", sh);
            }
            g().convertToggle = !g().convertToggle;
        } else if (nx) {
            if (!g().convertToggle)
                toRelative(g().x, vx, "sw", sw);
            else
                toAbsolute(g().y);
            g().convertToggle = !g().convertToggle;
        } else if (ny) {
            if (!g().convertToggle)
                toRelative(g().y, vy, "sh", sh);
            else
                toAbsolute(g().x);
            g().convertToggle = !g().convertToggle;
        } else {
            toAbsolute(g().x);
            toAbsolute(g().y);
            g().convertToggle = false;
        }
    }
    g().x->position(0);
    g().y->position(0);
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(g().convert), static_cast<Fl_Widget*>(g().x),
                         static_cast<Fl_Widget*>(g().y)})
        markIfShown(w);
}

// Checks a marked position input: false with the error text on a formula
// that does not parse; else the trimmed text and its value.
bool checkPosition(const std::string& typed, const char* axis, std::string& text, double& value, std::string& error) {
    text = typed;
    Util::ltrim(text);
    Util::rtrim(text);
    value = 0;
    const int at = evaluatePositionExpression(text, &value);
    if (at > 0) {
        error = Locale::boxFill(Locale::boxText(Locale::Box::GroupPositionError), {axis, std::to_string(at)});
        return false;
    }
    if (at < 0) {
        text = '0';
        value = 0;
    }
    return true;
}

// Writes the changed fields of an edit, but the position, into a group.
void writeFields(Groups::Group& group, const GroupEdit& e) {
    if (e.on[FScale]) group.fontScale = static_cast<float>(e.v[FScale] * 0.01);
    if (e.on[FUnits]) group.unitsScale = static_cast<float>(e.v[FUnits] * 0.01);
    if (e.on[FColumns]) group.numColumns = static_cast<int32_t>(e.v[FColumns]);
    if (e.on[FGap]) group.columnGap = static_cast<int32_t>(e.v[FGap]);
    if (e.on[FAlign]) group.valueGap = static_cast<int32_t>(e.v[FAlign]);
    if (e.on[FLayout]) group.layout = e.v[FLayout] == 1 ? 1 : 0;
    if (e.on[FShowName]) group.showName = e.v[FShowName] != 0;
    if (e.v[FFrame] != 0) {
        if (e.on[FColor])
            group.color = e.v[FColor] < 0 ? 0 : static_cast<int32_t>(e.v[FColor]);
        else if (e.on[FFrame])
            group.color = 0;
        if (e.on[FLineWidth]) {
            const int w = static_cast<int>(e.v[FLineWidth]);
            group.frameLineWidth = w < 0 ? 0 : (w > 32 ? 32 : w);
            group.frame = w < 1 ? 1 : 2;
        } else if (e.on[FFrame]) {
            group.frameLineWidth = 0;
            group.frame = 1;
        }
    } else if (e.on[FFrame]) {
        group.color = 0;
        group.frame = 0;
        group.frameLineWidth = 0;
    }
}

// Checks the position formulas of an edit; on success the trimmed texts and
// values are stored in the edit's place.
struct CheckedPosition {
    std::string xText, yText;
    double x = 0, y = 0;
};
bool checkEdit(const GroupEdit& e, CheckedPosition& out, std::string& error) {
    return (!e.on[FX] || checkPosition(e.x, "X", out.xText, out.x, error)) &&
           (!e.on[FY] || checkPosition(e.y, "Y", out.yText, out.y, error));
}

}  // namespace

void buildGroupTab(Fl_Group*) {
    g().list = new Fl_Multi_Browser(10, 34, 240, 127);
    g().list->format_char(0);  // names are shown as typed
    g().name = new Fl_Input(260, 34, 150, 28);
    g().name->maximum_size(16);
    g().add = new Fl_Button(260, 67, 72, 25);
    g().remove = new Fl_Button(338, 67, 72, 25);
    g().set = new Fl_Button(260, 97, 72, 25);

    g().layout = new Fl_Group(5, 190, 410, 205);
    g().layout->box(FL_THIN_DOWN_FRAME);
    g().layout->align(FL_ALIGN_TOP_LEFT);
    g().convert = new Fl_Button(10, 197, 25, 25, "@<->");
    g().convert->labelsize(11);
    g().position = new Fl_Box(40, 197, 90, 25);
    g().position->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    g().x = new Fl_Input(150, 197, 125, 25);
    g().y = new Fl_Input(285, 197, 125, 25);
    // Apply lights up with the first key typed, not when the field is left.
    g().x->when(FL_WHEN_CHANGED);
    g().y->when(FL_WHEN_CHANGED);
    g().scale = spinner(150, 227, 70, 25, 200, 5);
    g().unitsScale = spinner(340, 227, 70, 25, 100, 5);
    g().multiLayout = new Fl_Choice(150, 257, 120, 25);
    g().multiLayout->align(FL_ALIGN_LEFT);
    g().columns = spinner(150, 287, 70, 1, 16, 1);
    g().gap = spinner(150, 317, 70, 1, 128, 1);
    g().alignment = spinner(340, 317, 70, -32, 32, 1);
    g().showName = new Fl_Check_Button(10, 355, 250, 25);
    g().layout->end();

    g().frameGroup = new Fl_Group(5, 420, 410, 35);
    g().frameGroup->box(FL_THIN_DOWN_FRAME);
    g().frame = new Fl_Check_Button(10, 425, 90, 25);
    g().color = new Fl_Choice(105, 425, 150, 25);
    g().lineWidth = spinner(340, 425, 70, 0, 32, 1);
    g().frameGroup->end();
    setFrameColorChoice(g().color);
}

void wireGroupTab() {
    g().list->callback(onSelect);
    g().list->when(FL_WHEN_CHANGED);
    g().add->callback(onAdd);
    g().set->callback(onRename);
    g().remove->callback(onDelete);
    g().convert->callback(onConvert);
    g().frame->callback(onFrame);
}

void trackGroupChanges() {
    trackChildChanges(g().layout);
    trackChildChanges(g().frameGroup);
}

void clearGroupMarks() {
    if (g().keepMarks) {
        g().keepMarks = false;
        return;
    }
    takeChangeMarks(g().layout);
    takeChangeMarks(g().frameGroup);
}

void updateGroupTexts() {
    static const WidgetTextTable listTexts =
        makeWidgetTextTable({{g().add, 1}, {g().remove, 2}, {g().set, 4}, {g().name, 7}});
    static const WidgetTextTable listLabels = makeWidgetTextTable({{g().add, 1}, {g().remove, 2}, {g().set, 4}});
    applyLabels(listLabels, Locale::text(Locale::SecGroupSettingsWindow));
    applyTooltips(listTexts, Locale::text(Locale::SecGroupSettingsWindowHints));
    static const WidgetTextTable labels = makeWidgetTextTable({
        {g().layout, 26}, {g().position, 51}, {g().scale, 35}, {g().unitsScale, 37}, {g().multiLayout, 6},
        {g().columns, 20}, {g().gap, 25}, {g().alignment, 24}, {g().frame, 31}, {g().showName, 103},
    });
    static const WidgetTextTable hints = makeWidgetTextTable({
        {g().x, 47}, {g().y, 49}, {g().convert, 105}, {g().multiLayout, 6}, {g().columns, 20}, {g().gap, 25},
        {g().alignment, 24}, {g().frame, 31}, {g().color, 32}, {g().lineWidth, 33},
    });
    applyLabels(labels, Locale::text(Locale::SecSettingsWindow));
    applyTooltips(hints, Locale::text(Locale::SecSettingsWindowHints));
    const int selected = g().multiLayout->value();
    g().multiLayout->clear();
    for (uint32_t id : {0u, 1u})
        g().multiLayout->add(escapeMenuLabel(sectionText(Locale::SecGroupMultiValueLayout, id)).c_str());
    g().multiLayout->value(selected < 0 ? 0 : selected);
}

void fillGroupTab() {
    g().shownGroup = -1;
    g().pendingEdits.clear();
    g().pendingDeletes.clear();
    g().rows.clear();
    g().list->clear();
    takeDraft();
    {
        for (const Groups::Group& group : g().draft.groups) {
            g().rows.push_back(static_cast<int>(g().rows.size()));
            g().list->add(group.name.c_str());
        }
    }
    const int line = SettingsWindow::selectedGroup() + 1;
    selectLine(line >= 1 && line <= g().list->size() ? line : 1);
}

// Main thread. Every changed formula, of the current group and of
// the groups left with edits, is checked before anything is written, so a
// failing one leaves every group untouched and the edits kept.
std::string applyGroupTab() {
    const GroupsDraft& draft = g().draft;
    const int k = currentGroup();
    if (k < 0) return {};
    const GroupEdit cur = captureEdit();
    CheckedPosition pos;
    std::string error;
    if (!checkEdit(cur, pos, error)) {
        g().keepMarks = true;
        return error;
    }
    std::vector<CheckedPosition> others(g().pendingEdits.size());
    for (size_t j = 0; j < g().pendingEdits.size() && j < draft.groups.size(); ++j) {
        if (static_cast<int>(j) == k || !g().pendingEdits[j].any()) continue;
        if (!checkEdit(g().pendingEdits[j], others[j], error)) {
            g().keepMarks = true;
            error += " (" + draft.groups[j].name + ")";
            // The group named is shown, with what was typed for it.
            selectLine(lineOfGroup(static_cast<int>(j)));
            return error;
        }
    }
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    commitStructure(set);
    if (static_cast<size_t>(k) < set.osdGroups.size()) MainWindow::selectedGroup = k;
    // Groups left with edits take them as typed.
    bool moved = false;
    for (size_t j = 0; j < g().pendingEdits.size() && j < set.osdGroups.size(); ++j) {
        const GroupEdit& e = g().pendingEdits[j];
        if (static_cast<int>(j) == k || !e.any()) continue;
        Groups::Group& group = set.osdGroups[j];
        if (e.on[FX]) group.osdX = others[j].xText;
        if (e.on[FY]) group.osdY = others[j].yText;
        moved = moved || e.on[FX] || e.on[FY];
        writeFields(group, e);
        settingsdoor::setChanged(true);
    }
    g().pendingEdits.clear();
    if (moved) OSD::updateGeometry();
    // The selected groups move by the current group's step from where they
    // stand now, which compose may not have worked out yet.
    OSD::placeGroupsIfDue();

    Groups::Group& current = set.osdGroups[static_cast<size_t>(k)];
    if (cur.on[FX]) current.osdX = pos.xText;
    if (cur.on[FY]) current.osdY = pos.yText;
    const int dx = cur.on[FX] ? static_cast<int>(std::round(pos.x)) - current.x : 0;
    const int dy = cur.on[FY] ? static_cast<int>(std::round(pos.y)) - current.y : 0;

    for (int line = 1; line <= g().list->size(); ++line) {
        const int j = groupOfLine(line);
        if (!g().list->selected(line) || j < 0 || static_cast<size_t>(j) >= set.osdGroups.size()) continue;
        Groups::Group& group = set.osdGroups[static_cast<size_t>(j)];
        if (j != k) {
            if (dx != 0) group.osdX = std::to_string(group.x + dx);
            if (dy != 0) group.osdY = std::to_string(group.y + dy);
        }
        writeFields(group, cur);
    }
    if (cur.on[FX]) g().x->value(current.osdX.c_str());
    if (cur.on[FY]) g().y->value(current.osdY.c_str());
    g().color->value(current.color >= 0 && current.color < g().color->size() - 1 ? current.color : 0);
    g().lineWidth->value(current.frameLineWidth);
    const bool changed = takeChangeMarks(g().layout);
    if (takeChangeMarks(g().frameGroup) || changed) settingsdoor::setChanged(true);
    // Deleting after the edits: their indices are the set's as it stood.
    // A delete that reorders the logged columns ends benchmark mode, which
    // says so.
    const bool deleted = !g().pendingDeletes.empty();
    if (deleted && applyDeletes())
        setSettingsModified();
    else if (deleted || draft.structureChanged)
        markSettingsModified();
    // Applied: the draft starts again from the set.
    takeDraft();
    return {};
}

void dropGroupDraft() {
    g().pendingEdits.clear();
    g().pendingDeletes.clear();
    g().draft = GroupsDraft{};
}

void cancelGroupEdits() {
    // Nothing of the draft reached the set.
    if (g().draft.structureChanged) logPrintf("INFO: Settings: Group changes undone\n");
    dropGroupDraft();
}

}  // namespace SettingsTabs
