// The vehicle information window in this process: figures in the chosen
// units, the list and its search, the vehicle in play, the settings window.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tree.H>

#include <algorithm>
#include <cctype>
#include <set>

#include "StderrCapture.h"
#include "EnglishTexts.h"
#include "GuiHarness.h"
#include "core/AppState.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "vehicle/FMDatabase.h"
#include "vehicle/Vehicle.h"
#include "ui/dialogs/VehInfoWindow.h"

namespace {

std::vector<std::string> listLabels(Fl_Tree* tree) {
    std::vector<std::string> out;
    for (Fl_Tree_Item* i = tree->first(); i; i = tree->next(i))
        if (i != tree->root() && i->label()) out.push_back(i->label());
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string valueText(VehInfoWindow& w, VehInfoField f) { return w.values[f]->label() ? w.values[f]->label() : ""; }

class VehInfo : public guitest::InProcessDisplay {
protected:
    void SetUp() override {
        InProcessDisplay::SetUp();
        uitest::useEnglishTexts();
        *testsettings::write() = Settings{};
        currentVehicle = CurrentVehicle{};
        Vehicle::publishView();
        FM::loadBuiltin();
        // The texts just loaded replace those a window built by an earlier
        // test still points at.
        VehInfoWindow::updateTexts();
    }
    void TearDown() override {
        VehInfoWindow& w = VehInfoWindow::instance();
        if (w.settingsWindow) w.settingsWindow->hide();
        if (w.window) w.window->hide();
        currentVehicle = CurrentVehicle{};
        Vehicle::publishView();
        *testsettings::write() = Settings{};
    }
    // Distinct names of the vehicles that have flight-model data.
    static size_t vehiclesWithData() {
        std::set<std::string> labels;
        for (const auto& [id, entry] : FM::names())
            if (FM::data().count(entry.fmName)) labels.insert(entry.displayName);
        return labels.size();
    }
};

}  // namespace

TEST(VehInfoFormat, UnitsConvertAndSecondValuesShow) {
    uitest::useEnglishTexts();
    FM::VehicleInfo plain;
    plain.length = 10.0f;
    plain.wingSpan = 12.5f;
    plain.emptyMass = 2500.0f;
    plain.maxFuelMass = 400.0f;
    plain.totalMass = 2900.0f;
    plain.critSpeed = 800.0f;
    plain.critMach = 0.8f;
    plain.critGearSpeed = 350.0f;
    plain.critLandingFlapsSpeed = 300.0f;
    plain.maxLoadFactor = 7.5f;
    plain.minLoadFactor = -3.0f;
    plain.critAoa[0] = 21.5f;
    plain.critAoa[1] = -16.0f;

    struct Case {
        VehInfoUnits units;
        VehInfoField field;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0, 0}, VehStructural, "  800 km/h"}, {{1, 0, 0}, VehStructural, "  497 mph"},
        {{2, 0, 0}, VehStructural, "  431 kt"},   {{1, 0, 0}, VehGear, "217 mph"},
        {{0, 0, 1}, VehEmptyMass, "5511 lb"},     {{0, 0, 0}, VehEmptyMass, "2500 kg"},
        {{0, 0, 1}, VehAtMass, "6393 lb"},        {{0, 1, 0}, VehLength, "32.81 ft"},
        {{0, 0, 0}, VehWingSpan, "12.50 m"},      {{1, 0, 0}, VehMach, " 0.80 Mach"},
        {{0, 0, 0}, VehOverloadPos, "  7.5"},     {{0, 0, 0}, VehOverloadNeg, " -3.0"},
        {{0, 0, 0}, VehAoaNoFlapsPos, " 21.5 \xC2\xB0"}, {{0, 0, 0}, VehAoaNoFlapsNeg, "  -16 \xC2\xB0"},
        {{0, 0, 0}, VehCombatFlaps, "N/A"},       {{0, 0, 0}, VehAoaFullFlapsNeg, "N/A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatVehicleInfo(plain, c.units)[c.field], c.text) << c.field << " units " << c.units.speed;

    // Variable sweep: two spans and two values in each critical row.
    FM::VehicleInfo swept = plain;
    swept.wingSpanSwept = 11.65f;
    swept.critSpeedSwept = 1480.0f;
    swept.critMachSwept = 0.95f;
    swept.maxLoadFactorSwept = 6.5f;
    swept.minLoadFactorSwept = -2.5f;
    swept.critAoaSwept[0] = 18.0f;
    swept.critAoaSwept[1] = -12.0f;
    const auto t = formatVehicleInfo(swept, {});
    EXPECT_EQ(t[VehWingSpan], "12.50 | 11.65 m");
    EXPECT_EQ(t[VehStructural], "  800 |  1480 km/h");
    EXPECT_EQ(t[VehMach], " 0.80 |  0.95 Mach");
    EXPECT_EQ(t[VehOverloadPos], "  7.5 |   6.5");
    EXPECT_EQ(t[VehOverloadNeg], " -3.0 |  -2.5");
    EXPECT_EQ(t[VehAoaNoFlapsNeg], "  -16 |   -12 \xC2\xB0");

    for (const std::string& text : formatVehicleInfo(FM::VehicleInfo{}, {})) EXPECT_EQ(text, "N/A");
}

// The first opening with a vehicle in play scrolls the list to it, as later
// openings do. First in this file: the window is built by the first show.
TEST_F(VehInfo, TheFirstOpeningShowsTheVehicleInPlayInTheList) {
    testsettings::write()->vehicle_info.disclaimer_is_shown2 = true;
    currentVehicle.typeName = "f_14b";
    Vehicle::publishView();
    VehInfoWindow& w = VehInfoWindow::instance();
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "first opening" : "second opening");
        VehInfoWindow::show();
        Fl_Tree_Item* item = w.list->first_selected_item();
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->label(), "F-14B Tomcat");
        EXPECT_TRUE(guitest::waitFor([&] {
            Fl::wait(0.05);
            return w.list->displayed(item);
        }, std::chrono::seconds(10)));
        w.window->hide();
        Fl::wait(0.05);
    }
    // A vehicle that comes while the window is open is brought into view too.
    VehInfoWindow::show();
    currentVehicle.typeName = "p-51b";
    Vehicle::publishView();
    VehInfoWindow::requestRefresh();
    EXPECT_TRUE(guitest::waitFor([&] {
        Fl::wait(0.05);
        Fl_Tree_Item* item = w.list->first_selected_item();
        return item && std::string(item->label()) == "P-51B" && w.list->displayed(item);
    }, std::chrono::seconds(10)));
}

TEST_F(VehInfo, OpensWithoutAVehicleSearchesAndShowsTheVehicleInPlay) {
    testsupport::StderrCapture stderrCapture;
    VehInfoWindow::show();
    VehInfoWindow& w = VehInfoWindow::instance();
    ASSERT_TRUE(w.window->shown());
    EXPECT_STREQ(w.window->label(), "Vehicle Information | DB: 2.41.0.19");
    const auto all = listLabels(w.list);
    EXPECT_EQ(all.size(), vehiclesWithData());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(w.list->first_selected_item(), nullptr);
    for (int f = 0; f < VehFieldCount; ++f) EXPECT_EQ(valueText(w, static_cast<VehInfoField>(f)), "N/A");
    EXPECT_TRUE(settings().vehicle_info.disclaimer_is_shown2);

    // Two letters in any case filter the list; clearing lists all again.
    w.nameInput->value(" mI ");
    w.nameInput->do_callback();
    const auto found = listLabels(w.list);
    ASSERT_FALSE(found.empty());
    EXPECT_LT(found.size(), all.size());
    for (const auto& label : found) EXPECT_NE(lower(label).find("mi"), std::string::npos) << label;
    w.nameInput->value("no such vehicle");
    w.nameInput->do_callback();
    EXPECT_TRUE(listLabels(w.list).empty());
    w.nameInput->value("");
    w.nameInput->do_callback();
    EXPECT_EQ(listLabels(w.list).size(), all.size());

    // The vehicle in play is selected and shown; a variable-sweep wing has two spans.
    currentVehicle.typeName = "f_14b";
    Vehicle::publishView();
    VehInfoWindow::reset();
    ASSERT_NE(w.list->first_selected_item(), nullptr);
    EXPECT_STREQ(w.list->first_selected_item()->label(), "F-14B Tomcat");
    EXPECT_STREQ(w.nameInput->value(), "F-14B Tomcat");
    EXPECT_NE(valueText(w, VehWingSpan).find(" | "), std::string::npos) << valueText(w, VehWingSpan);
    EXPECT_NE(valueText(w, VehStructural), "N/A");

    // Picking another vehicle shows it; the disclaimer came only once.
    w.window->hide();
    VehInfoWindow::show();
    const std::string err = stderrCapture.text();
    size_t boxes = 0;
    for (size_t p = err.find("TEST-BOX: Disclaimer"); p != std::string::npos; p = err.find("TEST-BOX: Disclaimer", p + 1))
        ++boxes;
    EXPECT_EQ(boxes, 1u) << err;
    Fl_Tree_Item* other = w.list->find_item("A-20G-25");
    ASSERT_NE(other, nullptr);
    w.list->select_only(other, 1);
    EXPECT_STREQ(w.nameInput->value(), "A-20G-25");
    EXPECT_EQ(w.shownVehicle, "a-20g");

    // A vehicle change on the worker reaches the window through the main loop.
    currentVehicle.typeName = "f_14b";
    Vehicle::publishView();
    VehInfoWindow::requestRefresh();
    EXPECT_TRUE(guitest::waitFor([&] {
        Fl::wait(0.05);
        return w.shownVehicle == "f_14b";
    }, std::chrono::seconds(5)));
    EXPECT_STREQ(w.nameInput->value(), "F-14B Tomcat");
}

// Typing follows the list: a whole name picks that vehicle; the start of
// names brings the first of them into view, wherever the list was scrolled.
TEST_F(VehInfo, TheListFollowsTheNameTyped) {
    testsettings::write()->vehicle_info.disclaimer_is_shown2 = true;
    VehInfoWindow::show();
    VehInfoWindow& w = VehInfoWindow::instance();
    // The list places its rows when drawn, which waits for the window's map.
    w.window->wait_for_expose();
    auto settle = [] {
        for (int i = 0; i < 10; ++i) Fl::wait(0.02);
    };
    auto type = [&](const char* text) {
        w.list->vposition(1 << 20);  // scrolled far down first
        settle();
        w.nameInput->value(text);
        w.nameInput->do_callback();
        settle();
    };
    type("f-14b tomcat");
    ASSERT_NE(w.list->first_selected_item(), nullptr);
    EXPECT_STREQ(w.list->first_selected_item()->label(), "F-14B Tomcat");
    EXPECT_EQ(w.shownVehicle, "f_14b");
    EXPECT_TRUE(w.list->displayed(w.list->first_selected_item()));

    type("a-");
    const auto found = listLabels(w.list);
    ASSERT_FALSE(found.empty());
    Fl_Tree_Item* first = nullptr;
    for (Fl_Tree_Item* i = w.list->first(); i && !first; i = w.list->next(i))
        if (i != w.list->root() && lower(i->label()).rfind("a-", 0) == 0) first = i;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(w.list->displayed(first)) << first->label();
    EXPECT_EQ(w.shownVehicle, "f_14b") << "only a whole name picks";
}

TEST_F(VehInfo, SettingsRelabelConvertAndRefuseABadPosition) {
    testsettings::write()->vehicle_info.disclaimer_is_shown2 = true;
    currentVehicle.typeName = "f_14b";
    Vehicle::publishView();
    VehInfoWindow::show();
    VehInfoWindow& w = VehInfoWindow::instance();
    const std::string kmh = valueText(w, VehStructural);

    w.openSettings();
    ASSERT_TRUE(w.settingsWindow->shown());
    w.fmNamesCheck->value(1);
    w.speedChoice->value(1);
    w.posXInput->value("  ");
    w.posYInput->value(" sh - 10 ");
    w.applySettings();
    EXPECT_FALSE(w.settingsWindow->shown());
    EXPECT_TRUE(settings().vehicle_info.use_fm_names);
    EXPECT_EQ(settings().vehicle_info.speed_units, 1);
    EXPECT_EQ(settings().vehicle_info.osd_pos_x, "0");
    EXPECT_EQ(settings().vehicle_info.osd_pos_y, "sh - 10");
    EXPECT_STREQ(w.nameInput->value(), "f_14b");
    const auto labels = listLabels(w.list);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "f_14b"), labels.end());
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "F-14B Tomcat"), labels.end());
    EXPECT_NE(valueText(w, VehStructural).find("mph"), std::string::npos);
    EXPECT_NE(valueText(w, VehStructural), kmh);

    // A formula ending in an operator: the alert, no position stored, the
    // other settings applied and the window kept open.
    testing::internal::CaptureStderr();
    w.openSettings();
    w.posXInput->value("sw/2+");
    w.posYInput->value("5");
    w.weightChoice->value(1);
    w.applySettings();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("TEST-BOX: Error | Grammar error at "), std::string::npos) << err;
    EXPECT_TRUE(w.settingsWindow->shown());
    EXPECT_EQ(settings().vehicle_info.osd_pos_x, "0");
    EXPECT_EQ(settings().vehicle_info.osd_pos_y, "sh - 10");
    EXPECT_EQ(settings().vehicle_info.weight_units, 1);
}
