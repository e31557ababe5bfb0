// The overlay's font: a font file beside the program or an installed one,
// else the font stored in the program.
#include <cstring>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "core/Util.h"
#include "overlay/OSD.h"
#include "overlay/OverlayRender.h"
#include "overlay/TextMetrics.h"
#include "platform/Fonts.h"
#include "settings/Settings.h"

namespace OSD {

// A fresh atlas for the text renderer; the old one goes. The device texture
// keeps its size until the next upload re-creates it.
bool Painter::newAtlas(fons::FontRenderer& r) {
    if (r.atlas) fontDeleteContext(r.atlas);
    r.atlas = nullptr;
    // Reset before the new atlas is made, so that a failed creation leaves no id that belonged to
    // the deleted one.
    r.fontId = -1;
    FontContextParams p;
    // The atlas starts at 512 a side, or at the device limit where that is lower: a limit of 256
    // gives 256, one of 4096 gives 512.
    p.width = p.height = int(std::min(maxTextureSize, 512u));
    p.flags = FONT_ZERO_TOPLEFT;
    r.atlas = fontCreateContext(&p);
    if (!r.atlas) return false;
    fontSetErrorCallback(r.atlas, fons::FontRenderer::onError, &r);
    r.atlasDirty = true;
    return true;
}

void Painter::loadDefault() {
    fons::FontRenderer* r = textRenderer.get();
    bool loaded = false;
    if (r && r->ready && newAtlas(*r)) {
        // Dropped only once newAtlas has deleted the atlas that was made from these bytes. The
        // stored font is part of the program, so it needs no owner, and the face published below
        // carries null in that place.
        fontBytes_.reset();
        const Resource* res = findResource("fonts/DejaVuSansMono.ttf");
        r->fontId = res ? fontAddFontMemSdf(r->atlas, "font", const_cast<uint8_t*>(res->data), int(res->size), 0, 0,
                                            kOverlayFontSdf)
                        : -1;
        if (r->fontId < 0) {
            logPrintf("ERROR: FONS: Failed to load the Font from memory: %s\n", "font");
        } else {
            fontSetFont(r->atlas, r->fontId);
            int w = 0, h = 0;
            fontGetAtlasSize(r->atlas, &w, &h);
            logPrintf("INFO: FONS: Initial Font Atlas Size: %ux%u\n", unsigned(w), unsigned(h));
            loaded = true;
            publishFontFace(std::make_shared<const FontFace>(FontFace{nullptr, res->data, res->size, r->scale}));
        }
    }
    // Done whether or not the atlas load worked: "Main" points at the "Default" entry again,
    // replacing the id an earlier loadFonts may have put there.
    auto def = fontIds.find("Default");
    if (def != fontIds.end()) fontIds["Main"] = def->second;
    if (loaded) logPrintf("INFO: FONS: Default font has been loaded.\n");
    else logPrintf("ERROR: FONS: Failed to load Default font.\n");
}

void Painter::loadFonts(const std::string& name) {
    if (name == "Default") {
        loadedFontName = "Default";
        loadDefault();
        return;
    }
    // The name becomes part of a file path below, so it is checked before the path is built.
    if (!fontChoiceNameAllowed(name)) {
        logPrintf("ERROR: FONS: Font name refused, not a font name: %s\n", name.c_str());
        loadedFontName = "Default";
        loadDefault();
        return;
    }
    std::string path = baseDir + "/" + name + ".ttf";
    if (!fileExists(path)) path = Win32::findFontFile(name);
    fons::FontRenderer* r = textRenderer.get();
    // The early returns below go through here, so loadedFontName then tells the font fallen back
    // to, not the one asked for.
    auto fallBack = [&] {
        loadedFontName = "Default";
        loadDefault();
    };
    if (path.empty()) {
        logPrintf("INFO: FONS: Could not find FONT: %s.\n", name.c_str());
        return fallBack();
    }
    logPrintf("INFO: FONS: Trying to load FONT: %s\n", path.c_str());
    // newAtlas deletes the previous atlas, so from here on a failure cannot keep the old font;
    // fallBack builds yet another atlas for the stored one.
    if (!r || !r->ready || !newAtlas(*r)) {
        logPrintf("INFO: FONS: Could not load FONT: %s.\n", path.c_str());
        return fallBack();
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (Util::readBinaryFile(*bytes, path, kFontMaxFileSize) == 0) {
        logPrintf("ERROR: FONS: Failed to load the Font file: %s\n", path.c_str());
        logPrintf("INFO: FONS: Could not load FONT: %s.\n", path.c_str());
        return fallBack();
    }
    r->fontId = fontAddFontMemSdf(r->atlas, "font", bytes->data(), int(bytes->size()), 0, 0, kOverlayFontSdf);
    if (r->fontId < 0) {
        logPrintf("ERROR: FONS: Failed to load the Font from memory: %s\n", "font");
        logPrintf("INFO: FONS: Could not load FONT: %s.\n", path.c_str());
        return fallBack();
    }
    // Replaces the old bytes only now that their atlas is gone. The published face shares
    // ownership, so its data pointer stays valid even after a later load resets this member.
    fontBytes_ = bytes;
    fontSetFont(r->atlas, r->fontId);
    int w = 0, h = 0;
    fontGetAtlasSize(r->atlas, &w, &h);
    logPrintf("INFO: FONS: Initial Font Atlas Size: %ux%u\n", unsigned(w), unsigned(h));
    logPrintf("INFO: FONS: %s : Successfully loaded\n", path.c_str());
    publishFontFace(std::make_shared<const FontFace>(FontFace{bytes, bytes->data(), bytes->size(), r->scale}));
    // The vector context reads the file by itself. If that fails, "Main" keeps its earlier id
    // while the text renderer already uses the new font.
    if (vectorContext) {
        int id = vg::createFontSdf(vectorContext, "Main", path.c_str(), &kOverlayFontSdf);
        if (id < 0) logPrintf("ERROR: Font not loaded\n");
        else fontIds["Main"] = id;
    }
    loadedFontName = name;
}

}  // namespace OSD
