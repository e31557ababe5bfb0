#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Room for one key text with its value number, terminator included.
constexpr size_t kKeyTextSize = 128;

// Index style of a key: 0 without "%d"; 1 when a blank stands before the
// first "%d" or '_' or ',' after it; -1 otherwise.
int keyIndexStyleOf(const std::string& key);

// Builds the key text of value counter c into out (kKeyTextSize bytes) and
// returns its length. Style 1 puts c + 1 in place of the first "%d"; style
// -1 drops that "%d" for c = 0 and puts in c otherwise; style 0 has no
// number. The stored key is in its format-safe form, so "%%" becomes '%'
// and any other '%' stays as it is; the key is expanded by hand and never
// reaches printf. Longer texts are cut.
size_t buildIndexedKey(char* out, const std::string& key, int style, unsigned c);

// Asks the sound table to let the looping sound of an alert range end after
// its current pass; kNoSound and unknown ids are ignored.
void endAlertSoundLoop(uint32_t soundId);
// Notes that a range with a sound became active now, for takeAlertEntered.
void alertSoundEntered(uint32_t soundId);

// Makes sure the registry's records are released at exit while the sound
// table still exists. Called when the registry is first filled.
void armIndicatorRelease();
