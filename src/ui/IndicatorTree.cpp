// The main window's indicator tree: groups, their indicators and live value
// rows, and the moves, drags, deletes and copies the user makes in it.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Tree.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "indicators/IndicatorRegistry.h"
#include "locale/Locale.h"
#include "plot/PlotWindow.h"
#include "indicators/Group.h"
#include "profiles/Profiles.h"
#include "scripting/CustomUpdate.h"
#include "settings/Settings.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowParts.h"
#include "ui/MainWindowUI.h"
#include "ui/MessageBox.h"
#include "ui/Themes.h"
#include "ui/UiHelpers.h"
#include "ui/UiPorts.h"
#include "ui/Widgets.h"

namespace {

// Declared ahead because the menu table below names them.
void onCopyValue(Fl_Widget*, void*);
void onShowAllValues(Fl_Widget*, void*);
void onHideAllValues(Fl_Widget*, void*);

// The first null entry ends the Values submenu and the second ends the menu. The English texts
// stand until updateTreeMenuTexts replaces them by position.
Fl_Menu_Item menuItems[] = {
    {"Values", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
    {"Copy", 0, onCopyValue, nullptr, 0, 0, 0, 0, 0},
    {"Show All", 0, onShowAllValues, nullptr, 0, 0, 0, 0, 0},
    {"Hide All", 0, onHideAllValues, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};
// These names are tied to positions in the table, as are the indices in updateTreeMenuTexts;
// moving an entry means changing both.
Fl_Menu_Item& valuesMenu = menuItems[0];
Fl_Menu_Item& copyItem = menuItems[1];

// The indicators whose value rows the player closed; the others are open.
std::set<uint32_t> valuesHidden;

constexpr Fl_Color kGroupBackground = 47;
constexpr Fl_Color kValueRowColor = 33;

// Null while there is no main window, so each caller tests the result before using it.
IndcDragTree* treeWidget() { return MainWindow::ui ? MainWindow::ui->tree : nullptr; }

// The id is stored in the item's user data pointer itself, so nothing is allocated or freed for
// it. An id of 0 would look like an item without data, which is why isIndicatorItem also tests the
// pointer.
uint32_t itemId(const Fl_Tree_Item* item) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item->user_data()));
}

// The hidden root has depth 0, groups 1, indicators 2 and value rows 3. The depth tells the kinds
// apart, since a group item carries no id.
bool isIndicatorItem(const Fl_Tree_Item* item) { return item && item->depth() == 2 && item->user_data(); }

// The casts are needed because the toolkit's find_child takes non-const items; nothing is changed.
bool isValueRow(const Fl_Tree_Item* item) {
    return item && item->depth() == 3 && isIndicatorItem(item->parent()) &&
           const_cast<Fl_Tree_Item*>(item->parent())->find_child(const_cast<Fl_Tree_Item*>(item)) >= 0;
}

// The same number indexes osdGroups, because rebuildIndicatorTree adds the groups in list order.
// It is -1 for an item that is not directly under the root.
int groupPosition(Fl_Tree* tree, Fl_Tree_Item* groupItem) { return tree->root()->find_child(groupItem); }

// Name of an indicator as the tree shows it.
const char* indicatorName(uint32_t id) {
    // The locale's name comes first, then the indicator's own, then an empty text. The pointer
    // belongs to the table or the set, so a caller that needs it longer copies it, as
    // onDeleteIndicator does.
    const IndicatorSet& set = readIndicatorSet();
    const TextTable& names = Locale::text(Locale::SecIndicators);
    auto it = names.find(id);
    if (it != names.end()) return it->second.c_str();
    auto live = set.liveIndicators.find(id);
    return live != set.liveIndicators.end() ? live->second.name.c_str() : "";
}

// Returns null for a missing or undecodable picture, and the tree then keeps the toolkit's own
// icon. A good image is handed over and has to stay alive while the tree draws with it.
Fl_Image* loadChevron(const char* name) {
    const Resource* res = findResource(name);
    if (!res) return nullptr;
    auto* png = new Fl_PNG_Image(name, res->data, static_cast<int>(res->size));
    if (png->fail() != 0) {
        delete png;
        return nullptr;
    }
    return png;
}

// Added under its parent, so a name with '/' stays one item.
Fl_Tree_Item* addIndicatorUnder(Fl_Tree* tree, Fl_Tree_Item* groupItem, uint32_t id, bool showValues) {
    Fl_Tree_Item* item = tree->add(groupItem, indicatorName(id));
    if (!item) return nullptr;
    // Everything that later asks which indicator an item stands for reads this, so it is set as
    // soon as the item exists.
    item->user_data(reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    // With the value display switched off the item starts closed, yet valuesHidden is left alone,
    // so the user's choice returns when the display is switched on.
    if (showValues && !valuesHidden.count(id))
        item->open();
    else
        item->close();
    return item;
}

void redrawIfVisible(Fl_Tree* tree) {
    if (tree->visible_r()) tree->redraw();
}

// `stopped`: why the indicator's script was stopped, or null; `contested`:
// the note of a key its script lost to a contest, or null.
void setValueRowLabel(Fl_Tree_Item* row, int number, const char* text, const char* stopped, const char* contested) {
    char label[256];
    if (stopped)
        std::snprintf(label, sizeof label, "[%d] : %s (script stopped: %s)", number, text, stopped);
    else if (contested)
        std::snprintf(label, sizeof label, "[%d] : %s (%s)", number, text, contested);
    else
        std::snprintf(label, sizeof label, "[%d] : %s", number, text);
    // The label is replaced only when the text differs, since this runs for each value row at
    // every refresh. The toolkit copies item labels, so a local buffer is enough.
    if (!row->label() || std::strcmp(row->label(), label) != 0) row->label(label);
}

// Moves the id between group lists and keeps the indicator's group index.
void moveId(IndicatorSet& set, uint32_t id, size_t fromGroup, size_t toGroup, size_t position) {
    // The id is erased before the position is limited and used, so the position counts without it.
    // In {5, 7, 9}, moving 5 to position 2 of the same group gives {7, 9, 5}.
    auto& from = set.osdGroups[fromGroup].indicatorIds;
    auto it = std::find(from.begin(), from.end(), static_cast<int32_t>(id));
    if (it != from.end()) from.erase(it);
    auto& to = set.osdGroups[toGroup].indicatorIds;
    position = std::min(position, to.size());
    to.insert(to.begin() + static_cast<std::ptrdiff_t>(position), static_cast<int32_t>(id));
    // at() throws for an unknown id, so callers pass only ids that are live.
    set.liveIndicators.at(id).group_id = static_cast<uint32_t>(toGroup);
}

// Runs after the tree has moved the item, and brings the group lists into line with where it
// landed. If the item ended at the wrong depth, it is then put directly under its group. The edit
// is held throughout, so list and tree change together.
void onDragged(Fl_Tree* tree, Fl_Tree_Item* item) {
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    // The level-2 item on the dropped item's path, and the group above it.
    Fl_Tree_Item* indicatorItem = item;
    while (indicatorItem && indicatorItem->depth() > 2) indicatorItem = indicatorItem->parent();
    Fl_Tree_Item* groupItem = nullptr;
    size_t position = 0;
    if (indicatorItem && indicatorItem->depth() == 2) {
        groupItem = indicatorItem->parent();
        // When the item was dropped among another indicator's value rows, indicatorItem is that
        // other indicator, and the dragged one takes its position.
        position = static_cast<size_t>(std::max(0, groupItem->find_child(indicatorItem)));
    } else {
        // Dropped between groups: into the group shown above it, else first.
        Fl_Tree_Item* above = tree->prev(item);
        while (above && above->depth() > 1) above = above->parent();
        if (above && above->depth() == 1 && above != item) {
            groupItem = above;
            position = static_cast<size_t>(groupItem->children());
        } else {
            groupItem = tree->root()->children() > 0 ? tree->root()->child(0) : nullptr;
            // An item dropped above all groups is itself the root's first child, so the second
            // child is the first real group.
            if (groupItem == item) groupItem = tree->root()->children() > 1 ? tree->root()->child(1) : nullptr;
            position = 0;
        }
    }
    const int target = groupItem ? groupPosition(tree, groupItem) : -1;
    const uint32_t id = itemId(item);
    // If tree and lists do not agree on the target, the tree is built again from the lists, which
    // undoes the drop on screen.
    if (target < 0 || static_cast<size_t>(target) >= set.osdGroups.size() || !set.liveIndicators.count(id)) {
        MainWindow::rebuildIndicatorTree();
        return;
    }
    const size_t oldGroup = set.liveIndicators.at(id).group_id;
    // An old group index out of range is replaced by the target; moveId then finds nothing to
    // erase there, or erases the entry already present, and inserts the id once.
    moveId(set, id, oldGroup < set.osdGroups.size() ? oldGroup : static_cast<size_t>(target), static_cast<size_t>(target),
           position);
    // deparent() releases the item without deleting it, so the same item, with its id and value
    // rows, is hung under the group. The position is limited again, as the number of children may
    // differ from the list's.
    if (item->parent() != groupItem) {
        Fl_Tree_Item* parent = item->parent();
        Fl_Tree_Item* loose = parent->deparent(parent->find_child(item));
        if (loose) groupItem->reparent(loose, std::min(static_cast<int>(position), groupItem->children()));
    }
    rebuildIndicatorOrder();
    setSettingsModified();
    redrawIfVisible(tree);
}

void selectGroup(int32_t index) { MainWindow::selectedGroup = index; }

// One callback serves all mouse and keyboard actions in the tree. A right click is tested first
// and a double click second, and both return early, so neither is also handled as a selection,
// opening or drag.
void onTreeCallback(Fl_Widget* w, void*) {
    const IndicatorSet& set = readIndicatorSet();
    auto* tree = static_cast<IndcDragTree*>(w);
    if (Fl::event() == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && MainWindow::ui) {
        Fl_Menu_Button* menu = MainWindow::ui->treeMenu;
        menu->position(Fl::event_x(), Fl::event_y());
        menu->do_callback();
        // Clears the click count, so that the next click after the menu is not taken as the second
        // of a double click.
        Fl::event_clicks(0);
        return;
    }
    Fl_Tree_Item* item = tree->callback_item();
    if (!item) return;
    if (tree->doubleClicked()) {
        if (isIndicatorItem(item)) {
            selectedIndicatorId = itemId(item);
            uiPorts.openIndicatorSettings(selectedIndicatorId);
        } else if (item->depth() == 1) {
            selectGroup(groupPosition(tree, item));
            uiPorts.openSettings(MainWindow::selectedGroup);
        }
        return;
    }
    switch (tree->callback_reason()) {
    case FL_TREE_REASON_SELECTED:
        if (isIndicatorItem(item)) {
            selectedIndicatorId = itemId(item);
            auto it = set.liveIndicators.find(selectedIndicatorId);
            // The group follows the indicator's own record and not the tree position.
            if (it != set.liveIndicators.end()) selectGroup(static_cast<int32_t>(it->second.group_id));
        } else if (isValueRow(item)) {
            // A value row selects its indicator, which copySelectedValue needs to find the text;
            // the selected group stays as it was.
            selectedIndicatorId = itemId(item->parent());
        } else if (item->depth() == 1) {
            selectGroup(groupPosition(tree, item));
        }
        break;
    case FL_TREE_REASON_OPENED:
    case FL_TREE_REASON_CLOSED:
        if (isIndicatorItem(item)) {
            // The closed state is recorded by id, because the items themselves are deleted and
            // made again by a rebuild.
            if (tree->callback_reason() == FL_TREE_REASON_OPENED)
                valuesHidden.erase(itemId(item));
            else
                valuesHidden.insert(itemId(item));
            setSettingsModified();
        }
        break;
    case FL_TREE_REASON_DRAGGED:
        // The second test catches an indicator that landed at another depth: it still carries its
        // id, while groups and value rows have none, so dragging those changes no list.
        if (isIndicatorItem(item) || (item->user_data() && item->depth() != 2)) onDragged(tree, item);
        break;
    default: break;
    }
}

// Prepares the menu just before it pops up: no value commands while values are switched off, and
// Copy only when the last reported item is a value row.
void onTreeMenu(Fl_Widget* w, void*) {
    auto* menu = static_cast<Fl_Menu_Button*>(w);
    IndcDragTree* tree = treeWidget();
    if (!tree) return;
    if (!settings().show_values) {
        valuesMenu.deactivate();
    } else {
        valuesMenu.activate();
        Fl_Tree_Item* item = tree->callback_item();
        if (isValueRow(item)) {
            selectedIndicatorId = itemId(item->parent());
            copyItem.activate();
        } else {
            copyItem.deactivate();
        }
    }
    popupMenuButton(menu);
}

// Copies the value of the last reported value row.
void copySelectedValue() {
    IndcDragTree* tree = treeWidget();
    if (!tree) return;
    Fl_Tree_Item* item = tree->callback_item();
    if (!isValueRow(item) || selectedIndicatorId == 0) return;
    // The row's place under its indicator is the index of its value, so row "[1]" is index 0.
    const int n = item->parent()->find_child(item);
    indicatorset::Board board;
    indicatorset::readBoard(board);
    const indicatorset::BoardRow* row = board.find(selectedIndicatorId);
    // The board is read afresh and may have changed since the row was drawn, so the index is
    // checked against its current count.
    if (!row || n < 0 || n >= row->count) return;
    const char* text = row->texts[static_cast<size_t>(n)].data();
    // The last argument picks the clipboard for pasting; 0 would be the X selection.
    Fl::copy(text, static_cast<int>(std::strlen(text)), 1);
}

void onCopyValue(Fl_Widget*, void*) { copySelectedValue(); }

void setAllValuesShown(bool shown) {
    const IndicatorSet& set = readIndicatorSet();
    IndcDragTree* tree = treeWidget();
    if (!tree) return;
    bool changed = false;
    for (Fl_Tree_Item* item = tree->first(); item; item = tree->next(item)) {
        if (!isIndicatorItem(item)) continue;
        const uint32_t id = itemId(item);
        if (!set.liveIndicators.count(id)) continue;
        // The set is changed on the left of ||, so it happens for each indicator; with `changed`
        // first, the rest would be skipped after the first change. erase() gives 1 and
        // insert().second gives true only if the set really changed.
        changed = (shown ? valuesHidden.erase(id) : valuesHidden.insert(id).second) || changed;
        if (shown)
            item->open();
        else
            item->close();
    }
    // Opening or closing what already was so does not mark the settings as modified.
    if (changed) setSettingsModified();
    redrawIfVisible(tree);
}

void onShowAllValues(Fl_Widget*, void*) { setAllValuesShown(true); }
void onHideAllValues(Fl_Widget*, void*) { setAllValuesShown(false); }

int onCopyShortcut(int event) {
    // Global handlers see a shortcut after the widgets have passed it over, so Ctrl+C in a text
    // field is not taken from it. Only the left Ctrl key counts here.
    if (event != FL_SHORTCUT || !Fl::event_key(FL_Control_L) || !Fl::event_key('c')) return 0;
    if (MainWindow::ui) copySelectedValue();
    return 1;
}

// The last reported item when it is a selected indicator item.
Fl_Tree_Item* selectedIndicatorItem() {
    IndcDragTree* tree = treeWidget();
    if (!tree) return nullptr;
    Fl_Tree_Item* item = tree->callback_item();
    // callback_item is the item last reported and may have been deselected since, so the selection
    // is tested as well.
    return isIndicatorItem(item) && item->is_selected() ? item : nullptr;
}

// Called once list and tree both hold the new place. It rebuilds the indicator order from the
// lists and scrolls the moved item into view, so that repeated moves can be followed.
void finishMove(Fl_Tree* tree, Fl_Tree_Item* item) {
    setSettingsModified();
    rebuildIndicatorOrder();
    tree->show_item_middle(item);
    tree->redraw();
}

}  // namespace

Fl_Menu_Item* treeMenuItems() { return menuItems; }

void updateTreeMenuTexts() {
    const TextTable& t = Locale::text(Locale::SecMainWindow);
    // The menu keeps pointers into the text table, so this has to run again whenever the table is
    // loaded anew. at() throws if a text is missing.
    menuItems[0].text = t.at(48).c_str();
    menuItems[1].text = t.at(62).c_str();
    menuItems[2].text = t.at(49).c_str();
    menuItems[3].text = t.at(50).c_str();
}

void wireIndicatorTree(MainWindowUI& ui) {
    IndcDragTree* tree = ui.tree;
    tree->showroot(0);
    // Allows one selected item at a time and lets it be dragged; the drag is what leads to
    // onDragged.
    tree->selectmode(FL_TREE_SELECT_SINGLE_DRAGGABLE);
    tree->marginleft(0);
    tree->connectorwidth(12);
    tree->connectorstyle(FL_TREE_CONNECTOR_DOTTED);
    tree->selectbox(FL_FLAT_BOX);
    tree->color(7);
    tree->selection_color(15);
    // Names in the theme's text colour (the toolkit's default is black).
    tree->item_labelfgcolor(FL_FOREGROUND_COLOR);
    // The toolkit draws openicon on closed items (click to open) and
    // closeicon on open ones. The tree keeps the pointers.
    if (Fl_Image* right = loadChevron("icons/closed.png")) tree->openicon(right);
    if (Fl_Image* down = loadChevron("icons/opened.png")) tree->closeicon(down);
    // Called after both icons are set, so that it sees the final pair.
    registerTreeIcons(tree);
    tree->callback(onTreeCallback);
    tree->when(FL_WHEN_CHANGED);
    ui.treeMenu->callback(onTreeMenu);
    Fl::add_handler(onCopyShortcut);
}

// Makes the tree match the indicator set: all items are deleted and added again in list order.
// Item pointers held from before are invalid afterwards, and the selection falls back to no
// indicator and the first group.
void MainWindow::rebuildIndicatorTree() {
    const IndicatorSet& set = readIndicatorSet();
    std::vector<std::string> groupNames;
    for (const Groups::Group& group : set.osdGroups) groupNames.push_back(group.name);
    // Done before the tree is looked up, so the plot window gets the names even when there is no
    // tree.
    PlotWindow::setLiveGroupNames(groupNames);
    IndcDragTree* tree = treeWidget();
    if (!tree) return;
    // The tree is told to forget the items before they are deleted; each deletion in this file
    // keeps that order.
    tree->forgetItems(tree->root(), false);
    tree->clear_children(tree->root());
    const bool showValues = settings().show_values;
    // An indicator no longer shown opens its rows when it is added again.
    std::set<uint32_t> hiddenShown;
    for (const Groups::Group& group : set.osdGroups) {
        Fl_Tree_Item* groupItem = tree->add(tree->root(), group.name.c_str());
        if (!groupItem) continue;
        groupItem->labelbgcolor(kGroupBackground);
        for (int32_t rawId : group.indicatorIds) {
            const uint32_t id = static_cast<uint32_t>(rawId);
            // An id in a group's list without a live indicator gets no item.
            if (!set.liveIndicators.count(id)) continue;
            if (valuesHidden.count(id)) hiddenShown.insert(id);
            addIndicatorUnder(tree, groupItem, id, showValues);
        }
    }
    // Replaces the set by the ids met in this pass, so ids of indicators that are gone do not pile
    // up.
    valuesHidden = std::move(hiddenShown);
    redrawIfVisible(tree);
    selectedIndicatorId = 0;
    selectGroup(0);
}

// Adds one item without rebuilding the tree, so the other items and the scroll state survive. The
// id must already be live and is expected at the end of its group's list, since the item is added
// last.
void MainWindow::addIndicatorItem(size_t group, uint32_t id) {
    const IndicatorSet& set = readIndicatorSet();
    IndcDragTree* tree = treeWidget();
    if (!tree || group >= static_cast<size_t>(tree->root()->children())) return;
    if (!set.liveIndicators.count(id)) return;
    Fl_Tree_Item* groupItem = tree->root()->child(static_cast<int>(group));
    // A new indicator starts with its rows open, even if its id was closed before.
    valuesHidden.erase(id);
    Fl_Tree_Item* item = addIndicatorUnder(tree, groupItem, id, settings().show_values);
    if (!item) return;
    // Selects without a callback storm: the second argument lets the callback run for the change,
    // so the usual selection path sets the selected id and group.
    tree->select_only(item, 1);
    tree->show_item_middle(item);
    redrawIfVisible(tree);
}

bool MainWindow::valuesShownInList(uint32_t id) { return valuesHidden.count(id) == 0; }

// Changes the set only; items already in the tree open or close at the next rebuild. Duplicate ids
// collapse.
void MainWindow::setValuesHiddenInList(const std::vector<uint32_t>& ids) { valuesHidden = {ids.begin(), ids.end()}; }

// Refreshes the value rows from the board the worker published. Items and lists are walked side by
// side by index, so the tree must have been built from the current lists; each level stops at the
// shorter of the two.
void MainWindow::updateTreeValues() {
    IndcDragTree* tree = treeWidget();
    if (!tree) return;
    // The values the worker published last; the buffers stay for the next.
    static indicatorset::Board board;
    indicatorset::readBoard(board);
    const IndicatorSet& set = readIndicatorSet();
    const char* na = Locale::text(Locale::SecMainWindow).at(37).c_str();
    Fl_Tree_Item* root = tree->root();
    const size_t groups = std::min(static_cast<size_t>(root->children()), set.osdGroups.size());
    for (size_t g = 0; g < groups; ++g) {
        Fl_Tree_Item* groupItem = root->child(static_cast<int>(g));
        // An item at the wrong depth means that tree and lists are out of step, so the walk stops
        // there.
        if (groupItem->depth() != 1) break;
        const auto& ids = set.osdGroups[g].indicatorIds;
        const size_t count = std::min(static_cast<size_t>(groupItem->children()), ids.size());
        for (size_t i = 0; i < count; ++i) {
            Fl_Tree_Item* item = groupItem->child(static_cast<int>(i));
            if (item->depth() != 2) break;
            const uint32_t id = static_cast<uint32_t>(ids[i]);
            auto it = set.liveIndicators.find(id);
            const indicatorset::BoardRow* row = board.find(id);
            // An indicator the board does not hold yet keeps its rows as they are.
            if (it == set.liveIndicators.end() || !row) continue;
            const Indicator& ind = it->second;
            const int values = row->count;
            // Rows are made again only when their number differs from the published count;
            // otherwise just the labels change. An unavailable indicator gets a single row with
            // the not-available text.
            if (item->children() != values) {
                tree->forgetItems(item, false);
                item->clear_children();
                const int rows = row->available ? values : 1;
                for (int n = 1; n <= rows; ++n) {
                    char label[32];
                    if (row->available)
                        std::snprintf(label, sizeof label, "[%d]", n);
                    else
                        std::snprintf(label, sizeof label, "[%d] : %s", n, na);
                    Fl_Tree_Item* added = tree->add(item, label);
                    if (added) added->labelfgcolor(kValueRowColor);
                }
            }
            // Limited by the items as well as the values: an unavailable indicator with three
            // values may have one row, and child(1) would not exist.
            const int rows = std::min(item->children(), values);
            std::string stopNote, contestNote;
            // The notes belong to the whole script, so they are fetched once per indicator and
            // shown on each of its rows.
            if (ind.script) scriptNotes(ind.script.get(), stopNote, contestNote);
            const char* stopped = stopNote.empty() ? nullptr : stopNote.c_str();
            const char* contested = contestNote.empty() ? nullptr : contestNote.c_str();
            for (int n = 0; n < rows; ++n) {
                const char* text = row->available ? row->texts[static_cast<size_t>(n)].data() : na;
                setValueRowLabel(item->child(n), n + 1, text, stopped, contested);
            }
        }
    }
    redrawIfVisible(tree);
}

void MainWindow::showGroundVehicleHint(bool on) {
    IndcDragTree* tree = treeWidget();
    Fl_Box* hint = ui ? ui->groundHint : nullptr;
    if (!tree || !hint) return;
    if (!on) {
        hint->hide();
        tree->redraw();
        return;
    }
    // Returns an empty text where at() would throw, so a locale without one of these entries still
    // gives a hint.
    const auto find = [](Locale::SectionId section, uint32_t id) -> std::string {
        const TextTable& t = Locale::text(section);
        const auto it = t.find(id);
        return it == t.end() ? std::string() : it->second;
    };
    // Why, then the path a player clicks to the option.
    static std::string label;
    label.clear();
    label.append(" ").append(find(Locale::SecMainWindow, 53)).append("\n ").append(find(Locale::SecMainWindow, 15));
    label.append(" \u2192 ").append(find(Locale::SecSettingsWindow, 83)).append(" \u2192\n \u201c");
    label.append(find(Locale::SecSettingsWindow, 93)).append("\u201d");
    hint->label(label.c_str());
    // At the tree's foot, inside its frame and clear of its scroll bars, as
    // high as its wrapped text.
    const int bar = tree->scrollbar_size() > 0 ? tree->scrollbar_size() : Fl::scrollbar_size();
    // With the tree at x 10, width 300 and a visible bar of 16, the right edge is 10 + 300 - 3 -
    // 16 = 291 and the hint is 291 - 10 - 3 = 278 wide.
    const int right = tree->x() + tree->w() - 3 - (tree->is_vscroll_visible() ? bar : 0);
    const int bottom = tree->y() + tree->h() - 3 - (tree->is_hscroll_visible() ? bar : 0);
    const int width = right - tree->x() - 3;
    int textW = width - 8, textH = 0;
    // fl_measure uses the current font, so the hint's own font is set first. The width passed in
    // is the limit at which the text wraps.
    fl_font(hint->labelfont(), hint->labelsize());
    fl_measure(label.c_str(), textW, textH);
    // Never higher than the tree's inside, however long the translated text is.
    const int height = std::min(textH + 8, tree->h() - 6);
    hint->resize(tree->x() + 3, bottom - height, width, height);
    hint->show();
    hint->redraw();
}

// Removes the value rows and keeps groups and indicators; updateTreeValues adds the rows again
// when the board has values.
void MainWindow::clearTreeValues() {
    IndcDragTree* tree = treeWidget();
    if (!tree) return;
    Fl_Tree_Item* root = tree->root();
    for (int g = 0; g < root->children(); ++g) {
        Fl_Tree_Item* groupItem = root->child(g);
        for (int i = 0; i < groupItem->children(); ++i) {
            tree->forgetItems(groupItem->child(i), false);
            groupItem->child(i)->clear_children();
        }
    }
    redrawIfVisible(tree);
}

namespace {

// Where a selected indicator item sits: its group item, group index g and
// position p; false when the tree and the groups disagree.
struct ItemPlace {
    Fl_Tree_Item* groupItem = nullptr;
    int g = -1;
    int p = -1;
};

bool locate(Fl_Tree* tree, Fl_Tree_Item* item, ItemPlace& place) {
    place.groupItem = item->parent();
    place.g = groupPosition(tree, place.groupItem);
    place.p = place.groupItem->find_child(item);
    // The group index is checked against the lists here because the move functions below index
    // osdGroups with it unchecked.
    return place.g >= 0 && place.p >= 0 && static_cast<size_t>(place.g) < readIndicatorSet().osdGroups.size();
}

// Swaps the item with its neighbour (offset -1 or +1) in list and tree.
void swapWithNeighbour(IndicatorSet& set, const ItemPlace& at, int offset) {
    auto& ids = set.osdGroups[static_cast<size_t>(at.g)].indicatorIds;
    const size_t a = static_cast<size_t>(at.p), b = static_cast<size_t>(at.p + offset);
    // The list is checked separately, since it may be shorter than the group's children in the
    // tree.
    if (a < ids.size() && b < ids.size()) std::swap(ids[a], ids[b]);
    // The toolkit's argument order is target first, then source.
    at.groupItem->move(at.p + offset, at.p);
}

// Moves the item into the neighbouring group (offset -1: as its last,
// +1: as its first indicator) in list and tree.
void moveToNeighbourGroup(IndicatorSet& set, Fl_Tree* tree, Fl_Tree_Item* item, const ItemPlace& at, int offset) {
    // The caller makes sure that the neighbouring group exists; no check is made here.
    const size_t target = static_cast<size_t>(at.g + offset);
    // Read before moveId changes the list. Moving up from group 1 into a group of three gives
    // position 3, behind its last indicator.
    const size_t position = offset < 0 ? set.osdGroups[target].indicatorIds.size() : 0;
    moveId(set, itemId(item), static_cast<size_t>(at.g), target, position);
    Fl_Tree_Item* targetItem = tree->root()->child(at.g + offset);
    Fl_Tree_Item* loose = at.groupItem->deparent(at.p);
    // The child count is taken when the item already hangs loose, so it is the place after the
    // last one.
    if (loose) targetItem->reparent(loose, offset < 0 ? targetItem->children() : 0);
}

}  // namespace

void onMoveIndicatorUp(Fl_Widget*, void*) {
    IndcDragTree* tree = treeWidget();
    Fl_Tree_Item* item = selectedIndicatorItem();
    if (!tree || !item) return;
    indicatorset::Edit edit;
    {
        ItemPlace at;
        // The first indicator of the first group has nowhere to go, so nothing is changed or
        // marked as modified. This also guarantees a previous group whenever p is 0 below.
        if (!locate(tree, item, at) || (at.p == 0 && at.g == 0)) return;
        if (at.p > 0)
            swapWithNeighbour(edit.set(), at, -1);
        else
            moveToNeighbourGroup(edit.set(), tree, item, at, -1);
    }
    finishMove(tree, item);
}

void onMoveIndicatorDown(Fl_Widget*, void*) {
    IndcDragTree* tree = treeWidget();
    Fl_Tree_Item* item = selectedIndicatorItem();
    if (!tree || !item) return;
    ItemPlace at;
    if (!locate(tree, item, at)) return;
    indicatorset::Edit edit;
    const bool last = at.p == at.groupItem->children() - 1;
    // The next group must exist both in the lists and in the tree, because the move touches both.
    if (last && static_cast<size_t>(at.g + 1) < readIndicatorSet().osdGroups.size() && at.g + 1 < tree->root()->children())
        moveToNeighbourGroup(edit.set(), tree, item, at, +1);
    else if (!last)
        swapWithNeighbour(edit.set(), at, +1);
    finishMove(tree, item);
}

void onDeleteIndicator(Fl_Widget*, void*) {
    IndcDragTree* tree = treeWidget();
    if (!tree) return;
    Fl_Tree_Item* item = tree->callback_item();
    if (!isIndicatorItem(item)) return;
    // Id, group and title are copied out now: the message box runs the event loop, during which
    // the tree may be rebuilt and this item deleted.
    const uint32_t id = itemId(item);
    int group = -1;
    std::string title;
    {
        group = groupPosition(tree, item->parent());
        title = indicatorName(id);
    }
    centerMessageBox();
    setMessageTitle(title.c_str());
    const int answer = askChoice(Locale::text(Locale::SecMainWindowHints).at(40).c_str(), fl_yes, fl_no);
    // Answer 0 is the first button, yes. The window is tested again because it may have been
    // closed while the box was open.
    if (answer != 0 || !MainWindow::ui) return;
    bool removed = false;
    {
        indicatorset::Edit edit;
        IndicatorSet& set = edit.set();
        if (group >= 0 && static_cast<size_t>(group) < set.osdGroups.size()) {
            auto& ids = set.osdGroups[static_cast<size_t>(group)].indicatorIds;
            // The id is looked up again in the group noted earlier. If it moved or vanished while
            // the box was open, nothing is deleted.
            auto it = std::find(ids.begin(), ids.end(), static_cast<int32_t>(id));
            if (it != ids.end()) {
                resetIndicatorToDefault(id);
                ids.erase(it);
                // Runs after the id has left the group's list, so the new order no longer contains
                // it.
                rebuildIndicatorOrder();
                valuesHidden.erase(id);
                removed = true;
            }
        }
        // The box ran the loop: find the item again before removing it.
        if (removed) {
            for (Fl_Tree_Item* i = tree->first(); i; i = tree->next(i))
                if (isIndicatorItem(i) && itemId(i) == id) {
                    tree->forgetItems(i, true);
                    tree->remove(i);
                    // The item is deleted now, so the loop must end before it would ask for the
                    // next one after it.
                    break;
                }
            tree->redraw();
        }
    }
    // Marked once the edit has ended, and only if something was removed.
    if (removed) setSettingsModified();
}
