#include "host/play/play_window.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "host/host_error.h"
#include "host/patch_save.h"
#include "host/play/audio_output.h"
#include "host/play/control_values.h"
#include "host/play/keyboard_notes.h"
#include "host/play/live_patch.h"
#include "host/play/frequency_levels.h"
#include "host/play/wave_drop.h"

namespace pqhost {

bool windowSupport() {
    return true;
}

namespace {

constexpr int kGap = 16;
constexpr int kFlowWidth = 1040; // automatic layout wraps rows at this width
// A face larger than this shows in a frame of this size that scrolls.
constexpr int kFaceViewWidth = 1000, kFaceViewHeight = 560;
// What the scope and the spectrum keep of the output: a good twentieth of a second at 48 kHz.
constexpr size_t kScopeHistory = 4096;
constexpr size_t kScopeShown = 512;  // samples across the scope
constexpr int kPointerSteps = 16384; // most moves one pointer event is split into
constexpr size_t kPanelRows = 8;     // a panel with more controls shows them in columns

struct Window;

// One GUI module's face: painted by the module, pressed by the pointer.
struct Face {
    Window* window = nullptr;
    size_t module = 0;
    GuiModuleInstance* gui = nullptr;
    GtkWidget* area = nullptr;
    int width = 0, height = 0;
    int painted = -1; // the module's invalidation count at the last paint
    bool dragging = false;
    double startX = 0, startY = 0;
    double lastX = 0, lastY = 0;     // where the module last heard the pointer
    std::optional<WaveTarget> waves; // a face that takes dropped wave files
};

// One control of a module's panel: a pin the user sets.
struct Control {
    Window* window = nullptr;
    size_t module = 0;
    const PinInfo* pin = nullptr;
    bool gui = false;            // a GUI module's pin: given as the host gives values, else sent to the audio
    std::string name;            // "module.pin"
    GtkWidget* entry = nullptr;  // the number typed, when there is one
    GtkWidget* scale = nullptr;  // the slider, for a pin with a range
    GtkWidget* choice = nullptr; // the drop-down of a list pin
    GtkWidget* shown = nullptr;  // the widget --print-layout names
    std::vector<ListEntry> entries;
    bool command = false; // runs a command: a press, or a list whose entries run each time chosen
    int32_t pick = 0;     // for a button: the value it gives (a list entry's), or -1 for a press
    double value = 0;     // what the pin holds as far as the window knows
    std::optional<double> defaultValue;
    bool updating = false; // the window moves a widget itself: no value is sent
    bool folded = false;   // under a closed expander at first
};

struct Window {
    Window(LivePatch& l, AudioOutput& o, const WindowOptions& w) : live(l), output(o), options(w) {}
    LivePatch& live;
    AudioOutput& output;
    const WindowOptions& options;
    GtkWidget* window = nullptr;
    GtkWidget* content = nullptr;
    GtkWidget* load = nullptr;
    GtkWidget* news = nullptr;
    std::vector<GtkWidget*> meters;
    std::vector<float> levels; // what each meter shows
    std::vector<std::unique_ptr<Face>> faces;
    std::vector<std::unique_ptr<Control>> controls;
    GtkWidget* scope = nullptr;
    GtkWidget* spectrum = nullptr;
    std::vector<float> heard; // the newest samples of the outputs' sum, oldest first
    std::vector<float> taken; // scratch for what the audio thread handed over
    std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
    bool done = false;
    bool ending = false; // waiting for the last frame before the window's picture
    GdkFrameClock* clock = nullptr;
    gulong clockHandler = 0;
    guint late = 0; // the timer that takes the picture when no frame comes
    bool layoutPrinted = false;
    guint tick = 0; // the timer, while it runs
    std::string screenshotError;
    KeyboardNotes keys;
    std::array<char32_t, 256> keyChars{}; // the character each held key (by key code) typed
    GtkWidget* octave = nullptr;
};

// The face's pixels (sRGB, not premultiplied) as a cairo surface.
cairo_surface_t* surfaceOf(const FaceImage& image) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.at(x, y);
            const uint32_t a = p >> 24;
            const auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (premultiply((p >> 16) & 0xFF) << 16) | (premultiply((p >> 8) & 0xFF) << 8) |
                     premultiply(p & 0xFF);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

void drawFace(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
    Face& face = *static_cast<Face*>(data);
    // Faces draw no background of their own: they lie on a light ground.
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.95);
    cairo_paint(cr);
    const FaceImage image = face.gui->render(face.width, face.height);
    face.painted = face.gui->invalidateCount();
    if (image.pixels.empty()) return;
    cairo_surface_t* surface = surfaceOf(image);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
}

// Shift held on the keyboard during a pointer event reaches the module as its flag.
int32_t flagsOf(GtkEventController* controller) {
    const GdkModifierType state = gtk_event_controller_get_current_event_state(controller);
    return (state & GDK_SHIFT_MASK) != 0 ? gmpi::kPointerFlagShift : 0;
}

// Repaints follow the module's invalidateRect.
void repaintIfAsked(Face& face) {
    if (face.gui->invalidateCount() != face.painted) gtk_widget_queue_draw(face.area);
}

// The pointer went from where the module last heard it to (x, y) in one event: the module hears
// a move at every pixel in between, so that a fast stroke reaches every sample it crosses.
void moveAlong(Face& face, int32_t flags, double x, double y) {
    const double dx = x - face.lastX, dy = y - face.lastY;
    const int steps = int(std::min(std::ceil(std::max(std::fabs(dx), std::fabs(dy))), double(kPointerSteps)));
    for (int i = 1; i < steps; ++i) {
        const double t = double(i) / double(steps);
        face.gui->pointerMove(flags, {float(face.lastX + dx * t), float(face.lastY + dy * t)});
    }
    face.gui->pointerMove(flags, {float(x), float(y)});
    face.lastX = x;
    face.lastY = y;
}

void onDragBegin(GtkGestureDrag* gesture, double x, double y, gpointer data) {
    Face& face = *static_cast<Face*>(data);
    face.dragging = true;
    face.startX = face.lastX = x;
    face.startY = face.lastY = y;
    face.gui->pointerDown(flagsOf(GTK_EVENT_CONTROLLER(gesture)), {float(x), float(y)});
    repaintIfAsked(face);
}

void onDragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
    Face& face = *static_cast<Face*>(data);
    moveAlong(face, flagsOf(GTK_EVENT_CONTROLLER(gesture)), face.startX + dx, face.startY + dy);
    repaintIfAsked(face);
}

void onDragEnd(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
    Face& face = *static_cast<Face*>(data);
    face.dragging = false;
    const int32_t flags = flagsOf(GTK_EVENT_CONTROLLER(gesture));
    const double x = face.startX + dx, y = face.startY + dy;
    if (x != face.lastX || y != face.lastY) moveAlong(face, flags, x, y);
    face.gui->pointerUp(flags, {float(x), float(y)});
    repaintIfAsked(face);
}

void onMotion(GtkEventControllerMotion* controller, double x, double y, gpointer data) {
    Face& face = *static_cast<Face*>(data);
    if (face.dragging) return; // the drag reports it
    face.gui->pointerMove(flagsOf(GTK_EVENT_CONTROLLER(controller)), {float(x), float(y)});
    face.lastX = x;
    face.lastY = y;
    repaintIfAsked(face);
}

void showNews(Window& w, const std::string& line);

// A wave file dropped on a face that takes waves loads into its selected wave.
gboolean onDrop(GtkDropTarget*, const GValue* value, double, double, gpointer data) {
    Face& face = *static_cast<Face*>(data);
    if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
    GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
    if (files == nullptr) return FALSE;
    char* path = g_file_get_path(G_FILE(files->data));
    g_slist_free(files);
    if (path == nullptr) {
        showNews(*face.window, "only files on this machine can be loaded as waves");
        return FALSE;
    }
    const std::string file = path;
    g_free(path);
    try {
        showNews(*face.window, dropWave(face.window->live.runner(), face.module, *face.waves, file));
    } catch (const std::exception& e) {
        showNews(*face.window, e.what());
        return FALSE;
    }
    repaintIfAsked(face);
    return TRUE;
}

// ---- controls ----

// A value the user gave: a GUI module hears it as the host gives values (and keeps it for a
// saved patch); an audio module's input gets it at its next block (and the saved patch too).
void give(Control& c, double value) {
    c.value = value;
    if (!c.gui) {
        c.window->live.setField(c.module, *c.pin, value);
        return;
    }
    std::vector<uint8_t> bytes;
    if (c.pin->datatype == gmpi::kGuiPinFloat) {
        const auto f = static_cast<float>(value);
        bytes.assign(reinterpret_cast<const uint8_t*>(&f), reinterpret_cast<const uint8_t*>(&f) + 4);
    } else if (c.pin->datatype == gmpi::kGuiPinInt) {
        const auto i = static_cast<int32_t>(std::clamp(std::round(value), -2147483648.0, 2147483647.0));
        bytes.assign(reinterpret_cast<const uint8_t*>(&i), reinterpret_cast<const uint8_t*>(&i) + 4);
    } else {
        bytes.assign(1, value != 0.0 ? 1 : 0);
    }
    c.window->live.runner().giveGuiValue(c.module, *c.pin, bytes);
    for (const auto& face : c.window->faces)
        if (face->module == c.module) repaintIfAsked(*face);
}

bool whole(const PinInfo& pin) {
    return pin.datatype == gmpi::kDatatypeInt || pin.datatype == gmpi::kGuiPinInt;
}

// The value as the control shows it: whole pins whole, and within the range where there is one.
double fitted(const Control& c, double value) {
    if (whole(*c.pin)) value = std::round(value);
    if (c.pin->hasRange) value = std::clamp(value, c.pin->minimum, c.pin->maximum);
    return value;
}

void showValue(Control& c, double value) {
    c.updating = true;
    if (c.entry != nullptr) {
        gtk_editable_set_text(GTK_EDITABLE(c.entry), formatNumber(value).c_str());
        gtk_widget_remove_css_class(c.entry, "refused");
    }
    if (c.scale != nullptr) gtk_range_set_value(GTK_RANGE(c.scale), value);
    c.updating = false;
}

// Typed text is taken when it is a number; anything else is refused: the field turns red,
// nothing is sent and nothing is kept.
void takeTyped(Control& c) {
    const std::string text = gtk_editable_get_text(GTK_EDITABLE(c.entry));
    const std::optional<double> number = parseNumber(text);
    if (!number) {
        if (!gtk_widget_has_css_class(c.entry, "refused"))
            showNews(*c.window,
                     c.name + ": \"" + text + "\" is not a number; it keeps " + formatNumber(c.value));
        gtk_widget_add_css_class(c.entry, "refused");
        return;
    }
    const double value = fitted(c, *number);
    showValue(c, value);
    if (value != c.value) give(c, value);
}

void onEntryActivate(GtkEntry*, gpointer data) {
    takeTyped(*static_cast<Control*>(data));
}

void onEntryLeave(GtkEventControllerFocus*, gpointer data) {
    Control& c = *static_cast<Control*>(data);
    if (std::string(gtk_editable_get_text(GTK_EDITABLE(c.entry))) != formatNumber(c.value)) takeTyped(c);
}

void onScaleMoved(GtkRange* range, gpointer data) {
    Control& c = *static_cast<Control*>(data);
    if (c.updating) return;
    const double value = fitted(c, gtk_range_get_value(range));
    showValue(c, value);
    if (value != c.value) give(c, value);
}

// A double click on a slider puts the pin back to its default.
void onScalePressed(GtkGestureClick* gesture, int presses, double, double, gpointer data) {
    Control& c = *static_cast<Control*>(data);
    if (presses != 2 || !c.defaultValue) return;
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    const double value = fitted(c, *c.defaultValue);
    showValue(c, value);
    if (value != c.value) give(c, value);
}

void onChosen(GObject* dropDown, GParamSpec*, gpointer data) {
    Control& c = *static_cast<Control*>(data);
    if (c.updating) return;
    const guint selected = gtk_drop_down_get_selected(GTK_DROP_DOWN(dropDown));
    const size_t first = c.command ? 1 : 0; // a command list's first line is its title
    if (selected == GTK_INVALID_LIST_POSITION || selected < first || selected - first >= c.entries.size())
        return;
    const ListEntry& entry = c.entries[selected - first];
    give(c, entry.value);
    if (c.command) {
        // Back to the title: choosing the same command again runs it again.
        c.updating = true;
        gtk_drop_down_set_selected(GTK_DROP_DOWN(dropDown), 0);
        c.updating = false;
        showNews(*c.window, c.name + ": " + entry.text);
    }
}

void onToggled(GtkCheckButton* check, gpointer data) {
    Control& c = *static_cast<Control*>(data);
    if (!c.updating) give(c, gtk_check_button_get_active(check) ? 1.0 : 0.0);
}

// A button: a press of a command pin (true, then false), or a list entry chosen.
void onClicked(GtkButton*, gpointer data) {
    Control& c = *static_cast<Control*>(data);
    if (c.pick >= 0) {
        give(c, c.pick);
        return;
    }
    give(c, 1.0);
    give(c, 0.0);
}

// The texts a list pin's entries come from: fixed by its description, or the text its
// module sets on the pin that lists them (the editor's command menus).
std::vector<ListEntry> entriesOf(Window& w, size_t module, const PinInfo& pin) {
    std::vector<ListEntry> entries;
    for (const auto& [text, value] : pin.entries)
        entries.push_back({text, value});
    if (!entries.empty()) return entries;
    const PatchModule& m = w.live.patch().modules[module];
    const PinInfo* list =
        !pin.entriesPin.empty() ? m.info->findPin(pin.entriesPin) : selectionListOf(*m.info, pin);
    if (list == nullptr) return entries;
    std::string text = list->defaultValue;
    if (GuiModuleInstance* gui = w.live.runner().guiModuleAt(module)) {
        if (const std::vector<uint8_t>* bytes = gui->pinValue(list->id)) {
            std::u16string wide(bytes->size() / 2, u'\0');
            if (!wide.empty()) std::memcpy(wide.data(), bytes->data(), wide.size() * 2);
            text = toUtf8(wide);
        }
    } else {
        for (const auto& [id, bytes] : m.values)
            if (id == list->id) text.assign(bytes.begin(), bytes.end());
    }
    return entriesOfText(text);
}

// Buttons that choose one entry of a command list (the editor's Undo among its modifiers).
struct EntryButton {
    const char16_t* module;
    const char* pin;
    const char* entry;
    const char* label;
};
constexpr EntryButton kEntryButtons[] = {{u"pq WaveEditor", "Modify", "UNDO", "Undo"}};

bool connectedInput(const Patch& patch, size_t module, const PinInfo* pin) {
    for (const PatchConnection& c : patch.connections)
        if (c.to.module == module && c.to.pin == pin) return true;
    return false;
}

// What the pin holds when the window opens: the module's own value (a GUI module), the
// patch's value, the description's default, or 0.
double startValue(Window& w, size_t module, const PinInfo& pin) {
    const PatchModule& m = w.live.patch().modules[module];
    const std::vector<uint8_t>* bytes = nullptr;
    if (GuiModuleInstance* gui = w.live.runner().guiModuleAt(module)) bytes = gui->pinValue(pin.id);
    for (const auto& [id, value] : m.values)
        if (bytes == nullptr && id == pin.id) bytes = &value;
    if (bytes != nullptr && !bytes->empty()) {
        if (pin.datatype == gmpi::kGuiPinBool) return (*bytes)[0] != 0 ? 1.0 : 0.0;
        if (bytes->size() == 4) {
            if (whole(pin)) {
                int32_t v = 0;
                std::memcpy(&v, bytes->data(), 4);
                return v;
            }
            float v = 0;
            std::memcpy(&v, bytes->data(), 4);
            return v;
        }
    }
    if (pin.defaultValue == "true") return 1.0;
    return parseNumber(pin.defaultValue).value_or(0.0);
}

// A GUI module's pins change by the patch's timeline and by the module itself too: its
// controls follow, except a field the user is typing in and the command controls.
void followModules(Window& w) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(w.window));
    for (const auto& control : w.controls) {
        Control& c = *control;
        const bool typing = c.entry != nullptr && focus != nullptr && gtk_widget_is_ancestor(focus, c.entry);
        if (!c.gui || c.command || typing) continue;
        const double value = startValue(w, c.module, *c.pin);
        if (value == c.value) continue;
        c.value = value;
        c.updating = true;
        if (c.choice != nullptr) {
            guint selected = GTK_INVALID_LIST_POSITION;
            for (size_t i = 0; i < c.entries.size(); ++i)
                if (c.entries[i].value == int32_t(std::lround(value))) selected = guint(i);
            gtk_drop_down_set_selected(GTK_DROP_DOWN(c.choice), selected);
        } else if (GTK_IS_CHECK_BUTTON(c.shown)) {
            gtk_check_button_set_active(GTK_CHECK_BUTTON(c.shown), value != 0.0);
        }
        c.updating = false;
        if (c.entry != nullptr) showValue(c, value);
    }
}

Control& newControl(Window& w, size_t module, const PinInfo& pin, bool gui) {
    auto control = std::make_unique<Control>();
    control->window = &w;
    control->module = module;
    control->pin = &pin;
    control->gui = gui;
    control->name = w.live.patch().modules[module].name + "." + pin.name;
    if (pin.defaultValue == "true" || pin.defaultValue == "false")
        control->defaultValue = pin.defaultValue == "true" ? 1.0 : 0.0;
    else
        control->defaultValue = parseNumber(pin.defaultValue);
    w.controls.push_back(std::move(control));
    return *w.controls.back();
}

GtkWidget* numberEntry(Control& c) {
    c.entry = gtk_entry_new();
    gtk_editable_set_width_chars(GTK_EDITABLE(c.entry), 8);
    gtk_editable_set_max_width_chars(GTK_EDITABLE(c.entry), 10);
    gtk_widget_set_name(c.entry, c.name.c_str());
    g_signal_connect(c.entry, "activate", G_CALLBACK(onEntryActivate), &c);
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "leave", G_CALLBACK(onEntryLeave), &c);
    gtk_widget_add_controller(c.entry, focus);
    return c.entry;
}

// The widget of one pin's control, or null for a pin the window offers none for.
GtkWidget* makeControl(Window& w, size_t module, const PinInfo& pin) {
    const PatchModule& m = w.live.patch().modules[module];
    const bool gui = w.live.runner().guiModuleAt(module) != nullptr;
    if (pin.direction != gmpi::kDirectionIn || connectedInput(w.live.patch(), module, &pin)) return nullptr;
    const int32_t type = pin.datatype;
    const bool number =
        gui ? (type == gmpi::kGuiPinFloat || type == gmpi::kGuiPinInt)
            : (type == gmpi::kDatatypeFloat || type == gmpi::kDatatypeInt || type == gmpi::kDatatypeAudio);
    const bool toggle = gui && type == gmpi::kGuiPinBool;
    if (!number && !toggle) return nullptr;
    Control& c = newControl(w, module, pin, gui);
    c.value = startValue(w, module, pin);
    const bool command = gui && runsCommand(*m.info, pin);

    if (toggle) {
        if (command) { // Copy, Paste: a press
            c.pick = -1;
            c.command = true;
            c.shown = gtk_button_new_with_label(pin.name.c_str());
            g_signal_connect(c.shown, "clicked", G_CALLBACK(onClicked), &c);
        } else {
            c.shown = gtk_check_button_new();
            gtk_check_button_set_active(GTK_CHECK_BUTTON(c.shown), c.value != 0.0);
            g_signal_connect(c.shown, "toggled", G_CALLBACK(onToggled), &c);
        }
        gtk_widget_set_name(c.shown, c.name.c_str());
        gtk_widget_set_halign(c.shown, GTK_ALIGN_START);
        return c.shown;
    }

    c.entries = whole(pin) ? entriesOf(w, module, pin) : std::vector<ListEntry>{};
    if (!c.entries.empty()) {
        c.command = command;
        std::vector<const char*> texts;
        if (command) texts.push_back("choose...");
        for (const ListEntry& e : c.entries)
            texts.push_back(e.text.c_str());
        texts.push_back(nullptr);
        c.choice = c.shown = gtk_drop_down_new_from_strings(texts.data());
        // A value that no entry picks shows as none chosen.
        guint selected = command ? 0 : GTK_INVALID_LIST_POSITION;
        for (size_t i = 0; i < c.entries.size() && !command; ++i)
            if (c.entries[i].value == int32_t(std::lround(c.value))) selected = guint(i);
        gtk_drop_down_set_selected(GTK_DROP_DOWN(c.choice), selected);
        gtk_widget_set_name(c.choice, c.name.c_str());
        g_signal_connect(c.choice, "notify::selected", G_CALLBACK(onChosen), &c);
        if (!command) return c.choice;
        // Buttons for the list's entries that deserve one of their own.
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_box_append(GTK_BOX(row), c.choice);
        for (const EntryButton& b : kEntryButtons) {
            if (m.info->id != b.module || pin.name != b.pin) continue;
            for (const ListEntry& e : c.entries) {
                if (e.text != b.entry) continue;
                Control& button = newControl(w, module, pin, gui);
                button.pick = e.value;
                button.command = true;
                button.name = m.name + "." + b.label;
                button.shown = gtk_button_new_with_label(b.label);
                gtk_widget_set_name(button.shown, button.name.c_str());
                g_signal_connect(button.shown, "clicked", G_CALLBACK(onClicked), &button);
                gtk_box_append(GTK_BOX(row), button.shown);
            }
        }
        return row;
    }

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (pin.hasRange && pin.maximum > pin.minimum) {
        const double step = whole(pin) ? 1.0 : (pin.maximum - pin.minimum) / 1000.0;
        c.scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, pin.minimum, pin.maximum, step);
        gtk_scale_set_draw_value(GTK_SCALE(c.scale), FALSE);
        gtk_widget_set_size_request(c.scale, 150, -1);
        gtk_widget_set_name(c.scale, (c.name + " slider").c_str());
        if (c.defaultValue && *c.defaultValue >= pin.minimum && *c.defaultValue <= pin.maximum) {
            gtk_scale_add_mark(GTK_SCALE(c.scale), *c.defaultValue, GTK_POS_BOTTOM, nullptr);
            gtk_widget_set_tooltip_text(c.scale,
                                        ("double-click: back to " + formatNumber(*c.defaultValue)).c_str());
        }
        g_signal_connect(c.scale, "value-changed", G_CALLBACK(onScaleMoved), &c);
        GtkGesture* click = gtk_gesture_click_new();
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
        g_signal_connect(click, "pressed", G_CALLBACK(onScalePressed), &c);
        gtk_widget_add_controller(c.scale, GTK_EVENT_CONTROLLER(click));
        gtk_box_append(GTK_BOX(row), c.scale);
    }
    gtk_box_append(GTK_BOX(row), numberEntry(c));
    c.shown = c.entry;
    if (!pin.unit.empty()) gtk_box_append(GTK_BOX(row), gtk_label_new(pin.unit.c_str()));
    showValue(c, c.value);
    return row;
}

// A grid of the module's controls, in the module's own pin order (in columns when they are
// many); null when it has none. A GUI module's controls that neither run a command nor
// choose from a list (the look of a face) fold away under "settings".
GtkWidget* makeControls(Window& w, size_t module) {
    const PatchModule& m = w.live.patch().modules[module];
    const size_t first = w.controls.size();
    std::vector<std::pair<GtkWidget*, GtkWidget*>> rows; // label, control
    for (const PinInfo& pin : m.info->pins) {
        GtkWidget* control = makeControl(w, module, pin);
        if (control == nullptr) continue;
        GtkWidget* label = gtk_label_new(pin.name.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        rows.emplace_back(label, control);
    }
    if (rows.empty()) return nullptr;
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 2);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_widget_set_margin_start(grid, 6);
    gtk_widget_set_margin_end(grid, 6);
    gtk_widget_set_margin_top(grid, 4);
    gtk_widget_set_margin_bottom(grid, 6);
    const size_t columns = (rows.size() + kPanelRows - 1) / kPanelRows;
    const size_t perColumn = (rows.size() + columns - 1) / columns;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int column = int(i / perColumn) * 2, row = int(i % perColumn);
        if (column > 0 && row == 0) gtk_widget_set_margin_start(rows[i].first, 10);
        gtk_grid_attach(GTK_GRID(grid), rows[i].first, column, row, 1, 1);
        gtk_widget_set_halign(rows[i].second, GTK_ALIGN_START);
        gtk_grid_attach(GTK_GRID(grid), rows[i].second, column + 1, row, 1, 1);
    }
    if (w.live.runner().guiModuleAt(module) == nullptr) return grid;
    bool plays = false;
    for (size_t c = first; c < w.controls.size(); ++c)
        plays = plays || w.controls[c]->command || !w.controls[c]->entries.empty();
    if (plays) return grid;
    GtkWidget* folded = gtk_expander_new("settings");
    gtk_expander_set_child(GTK_EXPANDER(folded), grid);
    for (size_t c = first; c < w.controls.size(); ++c)
        w.controls[c]->folded = true;
    return folded;
}

// A panel of the audio module's controls.
GtkWidget* makePanel(Window& w, size_t module) {
    GtkWidget* frame = gtk_frame_new(w.live.patch().modules[module].name.c_str());
    GtkWidget* grid = makeControls(w, module);
    gtk_frame_set_child(GTK_FRAME(frame), grid != nullptr ? grid : gtk_label_new("no controls"));
    return frame;
}

// The face's size: the patch's window entry, else its first picture, else 256 x 100.
void faceSize(const Patch& patch, size_t module, int& width, int& height) {
    const PatchModule& m = patch.modules[module];
    width = 256;
    height = 100;
    for (const PatchFace& f : patch.faces)
        if (f.module == module) {
            width = f.width;
            height = f.height;
            break;
        }
    if (m.windowWidth > 0) width = m.windowWidth;
    if (m.windowHeight > 0) height = m.windowHeight;
}

GtkWidget* makeFace(Window& w, size_t module, GuiModuleInstance& gui) {
    auto face = std::make_unique<Face>();
    face->window = &w;
    face->module = module;
    face->gui = &gui;
    faceSize(w.live.patch(), module, face->width, face->height);
    gui.measure({float(face->width), float(face->height)});
    gui.arrange({0.0f, 0.0f, float(face->width), float(face->height)});
    GtkWidget* area = gtk_drawing_area_new();
    face->area = area;
    gtk_widget_set_focusable(area, TRUE); // the first face, not a field, has the keys at first
    gtk_widget_set_name(area, w.live.patch().modules[module].name.c_str());
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area), face->width);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), face->height);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), drawFace, face.get(), nullptr);
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
    g_signal_connect(drag, "drag-begin", G_CALLBACK(onDragBegin), face.get());
    g_signal_connect(drag, "drag-update", G_CALLBACK(onDragUpdate), face.get());
    g_signal_connect(drag, "drag-end", G_CALLBACK(onDragEnd), face.get());
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(drag));
    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion", G_CALLBACK(onMotion), face.get());
    gtk_widget_add_controller(area, motion);
    face->waves = WaveTarget::of(*w.live.patch().modules[module].info);
    if (face->waves) {
        GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
        g_signal_connect(drop, "drop", G_CALLBACK(onDrop), face.get());
        gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(drop));
        gtk_widget_set_tooltip_text(
            area, "draw with the pointer; drop a WAV file to load it into the selected wave");
    }
    w.faces.push_back(std::move(face));
    GtkWidget* shown = area;
    if (w.faces.back()->width > kFaceViewWidth || w.faces.back()->height > kFaceViewHeight) {
        // A face larger than a window scrolls in a frame of its own.
        shown = gtk_scrolled_window_new();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(shown), area);
        gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(shown),
                                                  std::min(w.faces.back()->width, kFaceViewWidth));
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(shown),
                                                   std::min(w.faces.back()->height, kFaceViewHeight));
    }
    GtkWidget* controls = makeControls(w, module);
    if (controls == nullptr) return shown;
    // The controls beside the face (below a face that is wider than tall when it is wide).
    const bool below = w.faces.back()->width > kFaceViewWidth * 7 / 10;
    GtkWidget* box = gtk_box_new(below ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, 2);
    gtk_widget_set_valign(shown, GTK_ALIGN_START);
    gtk_widget_set_valign(controls, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(box), shown);
    gtk_box_append(GTK_BOX(box), controls);
    return box;
}

// A faceless GUI module's controls, or null when it has none.
GtkWidget* makeGuiPanel(Window& w, size_t module) {
    GtkWidget* grid = makeControls(w, module);
    if (grid == nullptr) return nullptr;
    GtkWidget* frame = gtk_frame_new(w.live.patch().modules[module].name.c_str());
    gtk_frame_set_child(GTK_FRAME(frame), grid);
    return frame;
}

// Faces, then panels, at the patch's positions; the rest flow in rows below them.
GtkWidget* makeCanvas(Window& w) {
    const Patch& patch = w.live.patch();
    GtkWidget* canvas = gtk_fixed_new();
    struct Item {
        GtkWidget* widget;
        const PatchModule* module;
        int width, height;
    };
    std::vector<Item> items;
    for (size_t m = 0; m < patch.modules.size(); ++m) {
        GuiModuleInstance* gui = w.live.runner().guiModuleAt(m);
        GtkWidget* widget = gui == nullptr   ? makePanel(w, m)
                            : gui->hasFace() ? makeFace(w, m, *gui)
                                             : makeGuiPanel(w, m);
        if (widget == nullptr) continue; // faceless helpers without controls show nothing
        int width = 0, height = 0;
        gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
        gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, width, nullptr, &height, nullptr, nullptr);
        items.push_back({widget, &patch.modules[m], width, height});
    }
    std::stable_partition(items.begin(), items.end(), [&](const Item& i) {
        return w.live.runner().guiModuleAt(size_t(i.module - patch.modules.data())) != nullptr;
    });
    int bottom = 0;
    for (const Item& i : items)
        if (i.module->windowX >= 0) {
            gtk_fixed_put(GTK_FIXED(canvas), i.widget, i.module->windowX, i.module->windowY);
            bottom = std::max(bottom, i.module->windowY + i.height + kGap);
        }
    int x = kGap, y = std::max(bottom, kGap), rowHeight = 0;
    bool faces = true;
    for (const Item& i : items) {
        if (i.module->windowX >= 0) continue;
        const bool face = w.live.runner().guiModuleAt(size_t(i.module - patch.modules.data())) != nullptr;
        if ((faces && !face && x > kGap) || (x > kGap && x + i.width > kFlowWidth)) { // panels start a row
            x = kGap;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        faces = face;
        gtk_fixed_put(GTK_FIXED(canvas), i.widget, x, y);
        x += i.width + kGap;
        rowHeight = std::max(rowHeight, i.height);
    }
    return canvas;
}

// The window's content as the user sees it, written as a PNG.
std::string saveScreenshot(Window& w) {
    GtkWidget* widget = w.content;
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) return "the window has no size yet";
    // The content drawn as the window draws it, on the window's background.
    GtkSnapshot* snapshot = gtk_snapshot_new();
    graphene_rect_t viewport;
    graphene_rect_init(&viewport, 0.0f, 0.0f, float(width), float(height));
    GdkRGBA ground{0.98f, 0.98f, 0.98f, 1.0f};
    gtk_snapshot_append_color(snapshot, &ground, &viewport);
    gtk_widget_snapshot_child(w.window, widget, snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (node == nullptr) return "the window painted nothing";
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    g_object_unref(texture);
    if (png == nullptr) return "the window's picture cannot be made";
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
    std::string bytes(data != nullptr ? data : "", size);
    g_bytes_unref(png);
    try {
        w.options.screenshot(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

void takeScreenshotAndEnd(Window& w) {
    if (w.done) return;
    if (w.clockHandler != 0) g_signal_handler_disconnect(w.clock, w.clockHandler);
    w.clockHandler = 0;
    w.screenshotError = saveScreenshot(w);
    w.done = true;
}

void onAfterPaint(GdkFrameClock*, gpointer data) {
    takeScreenshotAndEnd(*static_cast<Window*>(data));
}

gboolean onScreenshotLate(gpointer data) {
    Window& w = *static_cast<Window*>(data);
    w.late = 0;
    takeScreenshotAndEnd(w);
    return G_SOURCE_REMOVE;
}

// Ends the run; the window's picture is taken once the frame under way has been laid out and
// painted (a label changed since would leave parts of the window without a size).
void finish(Window& w) {
    if (w.done || w.ending) return;
    w.ending = true;
    if (!w.options.screenshot) {
        w.done = true;
        return;
    }
    w.clock = gtk_widget_get_frame_clock(w.window);
    if (w.clock == nullptr) {
        takeScreenshotAndEnd(w);
        return;
    }
    w.clockHandler = g_signal_connect(w.clock, "after-paint", G_CALLBACK(onAfterPaint), &w);
    gtk_widget_queue_draw(w.window);
    w.late = g_timeout_add(1000, onScreenshotLate, &w); // a frame clock that does not tick
}

void showNews(Window& w, const std::string& line) {
    std::fprintf(stderr, "pqhost: %s\n", line.c_str());
    gtk_label_set_text(GTK_LABEL(w.news), line.c_str());
}

void printLayout(Window& w) {
    GtkNative* native = gtk_widget_get_native(w.content);
    if (native == nullptr || !gtk_widget_get_mapped(w.content)) return;
    for (const auto& face : w.faces)
        if (!gtk_widget_get_mapped(face->area) || gtk_widget_get_width(face->area) <= 0) return;
    for (const auto& control : w.controls)
        if (!control->folded &&
            (!gtk_widget_get_mapped(control->shown) || gtk_widget_get_width(control->shown) <= 0))
            return;
    double surfaceX = 0, surfaceY = 0;
    gtk_native_get_surface_transform(native, &surfaceX, &surfaceY);
    for (const auto& face : w.faces) {
        graphene_point_t inContent{}, inNative{};
        graphene_point_t origin;
        graphene_point_init(&origin, 0.0f, 0.0f);
        if (!gtk_widget_compute_point(face->area, w.content, &origin, &inContent) ||
            !gtk_widget_compute_point(face->area, GTK_WIDGET(native), &origin, &inNative))
            return;
        std::printf("face %s %dx%d at %d,%d in the picture, %d,%d on the surface\n",
                    gtk_widget_get_name(face->area), face->width, face->height, int(inContent.x),
                    int(inContent.y), int(inNative.x + surfaceX), int(inNative.y + surfaceY));
    }
    for (const auto& control : w.controls) {
        if (!gtk_widget_get_mapped(control->shown)) continue; // folded away
        graphene_point_t inContent{}, inNative{};
        graphene_point_t origin;
        graphene_point_init(&origin, 0.0f, 0.0f);
        if (!gtk_widget_compute_point(control->shown, w.content, &origin, &inContent) ||
            !gtk_widget_compute_point(control->shown, GTK_WIDGET(native), &origin, &inNative))
            continue; // scrolled out of sight
        std::printf("control %s %dx%d at %d,%d in the picture, %d,%d on the surface\n", control->name.c_str(),
                    gtk_widget_get_width(control->shown), gtk_widget_get_height(control->shown),
                    int(inContent.x), int(inContent.y), int(inNative.x + surfaceX),
                    int(inNative.y + surfaceY));
    }
    std::fflush(stdout);
    w.layoutPrinted = true;
}

void takeHeard(Window& w);
void followModules(Window& w);

// A few dozen times a second: values and the timeline, news, meters, repaints, the clock.
gboolean onTick(gpointer data) {
    Window& w = *static_cast<Window*>(data);
    if (w.done || w.ending) {
        w.tick = 0;
        return G_SOURCE_REMOVE;
    }
    for (const std::string& line : w.live.pump())
        showNews(w, line);
    for (size_t c = 0; c < w.meters.size(); ++c) {
        // Peaks show at once and fall back slowly.
        const float peak = w.live.takePeak(int32_t(c));
        w.levels[c] = std::max(peak, w.levels[c] * 0.85f);
        gtk_widget_queue_draw(w.meters[c]);
    }
    takeHeard(w);
    gtk_widget_queue_draw(w.scope);
    gtk_widget_queue_draw(w.spectrum);
    char load[96];
    std::snprintf(load, sizeof load, "callback load %4.1f%%", w.live.cpuLoad() * 100.0);
    gtk_label_set_text(GTK_LABEL(w.load), load);
    for (const auto& face : w.faces)
        repaintIfAsked(*face);
    followModules(w);
    if (w.options.printLayout && !w.layoutPrinted) printLayout(w);
    const double open = std::chrono::duration<double>(std::chrono::steady_clock::now() - w.opened).count();
    if (w.options.quitAfter >= 0 && open >= w.options.quitAfter) {
        finish(w);
        w.tick = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean onCloseRequest(GtkWindow*, gpointer data) {
    finish(*static_cast<Window*>(data));
    return TRUE; // closed below, once the loop ends
}

gboolean onInterrupt(gpointer data) {
    finish(*static_cast<Window*>(data));
    return G_SOURCE_CONTINUE;
}

// A note for the live patch from the keyboard, printed for scripts with the sample the audio
// had reached (the note sounds from the start of the next block).
void sendKeyNote(Window& w, int32_t note, bool on) {
    const int64_t reached = w.live.samplesRun(); // before the send: the note lands at or after it
    w.live.sendNote(note, on ? KeyboardNotes::kVelocity : 0.0f);
    if (!w.options.printNotes) return;
    std::printf("key note %d %s at sample %lld\n", note, on ? "on" : "off", static_cast<long long>(reached));
    std::fflush(stdout);
}

// The keys of the two piano rows play notes unless a text field has the keys.
gboolean playKey(Window& w, guint key, guint code, GdkModifierType state, bool pressed) {
    if ((state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) != 0 || code >= w.keyChars.size()) return FALSE;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(w.window));
    if (focus != nullptr && GTK_IS_EDITABLE(focus)) return FALSE;
    char32_t typed = gdk_keyval_to_unicode(gdk_keyval_to_lower(key));
    if (pressed && w.keyChars[code] == 0) w.keyChars[code] = typed;
    if (!pressed) typed = std::exchange(w.keyChars[code], 0); // as pressed, whatever Shift did since
    const KeyboardNotes::Action action = pressed ? w.keys.press(typed) : w.keys.release(typed);
    switch (action.kind) {
    case KeyboardNotes::Action::Kind::NoteOn:
    case KeyboardNotes::Action::Kind::NoteOff:
        sendKeyNote(w, action.note, action.kind == KeyboardNotes::Action::Kind::NoteOn);
        return TRUE;
    case KeyboardNotes::Action::Kind::Octave:
        gtk_label_set_text(GTK_LABEL(w.octave), w.keys.octaveText().c_str());
        return TRUE;
    case KeyboardNotes::Action::Kind::None:
        break;
    }
    return KeyboardNotes::noteOf(typed) >= 0 ? TRUE : FALSE; // a held key's repeats
}

void onKeyReleased(GtkEventControllerKey*, guint key, guint code, GdkModifierType state, gpointer data) {
    playKey(*static_cast<Window*>(data), key, code, state, false);
}

// Notes held when the window loses the keyboard end: their releases will not come.
void onActiveChanged(GObject*, GParamSpec*, gpointer data) {
    Window& w = *static_cast<Window*>(data);
    if (gtk_window_is_active(GTK_WINDOW(w.window))) return;
    for (const int32_t note : w.keys.releaseAll())
        sendKeyNote(w, note, false);
    w.keyChars.fill(0);
}

gboolean onKey(GtkEventControllerKey*, guint key, guint code, GdkModifierType state, gpointer data) {
    Window& w = *static_cast<Window*>(data);
    if ((state & GDK_CONTROL_MASK) == 0) return playKey(w, key, code, state, true);
    if (key == GDK_KEY_s || key == GDK_KEY_S) {
        if (!w.options.save) {
            showNews(w, "nothing to save to: start with --save <patch.json>");
            return TRUE;
        }
        try {
            showNews(w, w.options.save());
        } catch (const std::exception& e) {
            showNews(w, e.what());
        }
        return TRUE;
    }
    if (key == GDK_KEY_q || key == GDK_KEY_Q) {
        finish(w);
        return TRUE;
    }
    return FALSE;
}

// A level meter: the peak on a scale of decibels from -60 to 0, red beyond full scale.
void drawMeter(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    const float level = *static_cast<const float*>(data);
    cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
    cairo_paint(cr);
    const double db = level > 0.0f ? 20.0 * std::log10(double(level)) : -120.0;
    const double share = std::clamp((db + 60.0) / 60.0, 0.0, 1.0);
    if (level > 1.0f)
        cairo_set_source_rgb(cr, 0.85, 0.15, 0.1);
    else
        cairo_set_source_rgb(cr, 0.2, 0.65, 0.3);
    cairo_rectangle(cr, 0, 0, share * width, height);
    cairo_fill(cr);
}

// What the audio thread has run since the last tick joins the scope's history.
void takeHeard(Window& w) {
    for (;;) {
        const size_t got = w.live.takeScope(w.taken.data(), w.taken.size());
        if (got == 0) break;
        w.heard.insert(w.heard.end(), w.taken.begin(), w.taken.begin() + std::ptrdiff_t(got));
    }
    if (w.heard.size() > kScopeHistory)
        w.heard.erase(w.heard.begin(), w.heard.end() - std::ptrdiff_t(kScopeHistory));
}

void groundOf(cairo_t* cr, int width, int height) {
    cairo_set_source_rgb(cr, 0.13, 0.14, 0.16);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.15);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, 0, height / 2 + 0.5);
    cairo_line_to(cr, width, height / 2 + 0.5);
    cairo_stroke(cr);
}

// The outputs' sum over the last stretch, steadied on a rising zero crossing; full scale
// fills the height (a louder sum is scaled to fit).
void drawScope(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    const Window& w = *static_cast<const Window*>(data);
    groundOf(cr, width, height);
    const std::vector<float>& x = w.heard;
    if (x.size() < kScopeShown + 2) return;
    size_t from = x.size() - kScopeShown; // the newest stretch when nothing crosses
    for (size_t i = x.size() - kScopeShown; i-- > 1 && i + 2 * kScopeShown > x.size();)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            from = i;
            break;
        }
    // A sum beyond full scale is shown smaller, whole.
    double peak = 1.0;
    for (size_t i = 0; i < kScopeShown; ++i)
        peak = std::max(peak, std::fabs(double(x[from + i])));
    cairo_set_source_rgb(cr, 0.45, 0.9, 0.55);
    cairo_set_line_width(cr, 1.2);
    for (size_t i = 0; i < kScopeShown; ++i) {
        const double px = double(i) * double(width) / double(kScopeShown - 1);
        const double py = (0.5 - 0.5 * double(x[from + i]) / peak) * double(height);
        if (i == 0)
            cairo_move_to(cr, px, py);
        else
            cairo_line_to(cr, px, py);
    }
    cairo_stroke(cr);
}

// Levels of the outputs' sum from 20 Hz to half the sample rate (a scale of octaves), -90 to 0 dB.
void drawSpectrum(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    const Window& w = *static_cast<const Window*>(data);
    groundOf(cr, width, height);
    const std::vector<float> levels = spectrumOf(w.heard);
    if (levels.size() < 2) return;
    const double nyquist = double(w.live.patch().sampleRate) / 2.0, low = 20.0;
    const double binWidth = nyquist / double(levels.size());
    cairo_set_source_rgb(cr, 0.95, 0.75, 0.3);
    cairo_set_line_width(cr, 1.2);
    bool started = false;
    for (int px = 0; px < width; ++px) {
        // The loudest bin under the pixel.
        const double f0 = low * std::pow(nyquist / low, double(px) / double(width));
        const double f1 = low * std::pow(nyquist / low, double(px + 1) / double(width));
        auto k0 = static_cast<size_t>(f0 / binWidth), k1 = static_cast<size_t>(f1 / binWidth);
        k1 = std::min(std::max(k1, k0 + 1), levels.size());
        if (k0 >= levels.size()) break;
        float level = -200.0f;
        for (size_t k = k0; k < k1; ++k)
            level = std::max(level, levels[k]);
        const double py = std::clamp(-double(level) / 90.0, 0.0, 1.0) * double(height);
        if (!started)
            cairo_move_to(cr, px, py);
        else
            cairo_line_to(cr, px, py);
        started = true;
    }
    cairo_stroke(cr);
}

GtkWidget* makeHeader(Window& w) {
    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_widget_set_margin_start(header, kGap);
    gtk_widget_set_margin_end(header, kGap);
    gtk_widget_set_margin_top(header, 8);
    const Patch& patch = w.live.patch();
    w.levels.assign(patch.outputs.size(), 0.0f); // never resized: the meters point into it
    for (const PinRef& out : patch.outputs) {
        gtk_box_append(GTK_BOX(header), gtk_label_new(patch.modules[out.module].name.c_str()));
        GtkWidget* meter = gtk_drawing_area_new();
        gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(meter), 90);
        gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(meter), 10);
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(meter), drawMeter, &w.levels[w.meters.size()],
                                       nullptr);
        gtk_widget_set_valign(meter, GTK_ALIGN_CENTER);
        gtk_widget_set_tooltip_text(meter, (patch.modules[out.module].name + "." + out.pin->name).c_str());
        gtk_box_append(GTK_BOX(header), meter);
        w.meters.push_back(meter);
    }
    w.octave = gtk_label_new(w.keys.octaveText().c_str());
    gtk_box_append(GTK_BOX(header), w.octave);
    w.taken.resize(LivePatch::kScopeRoom);
    w.scope = gtk_drawing_area_new();
    w.spectrum = gtk_drawing_area_new();
    for (GtkWidget* view : {w.scope, w.spectrum}) {
        gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(view), 200);
        gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(view), 44);
        gtk_widget_set_valign(view, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(header), view);
    }
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(w.scope), drawScope, &w, nullptr);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(w.spectrum), drawSpectrum, &w, nullptr);
    gtk_widget_set_tooltip_text(w.scope, "scope: the outputs' sum");
    gtk_widget_set_tooltip_text(w.spectrum,
                                "spectrum: the outputs' sum, 20 Hz to half the sample rate, 0 to -90 dB");
    w.load = gtk_label_new("callback load");
    gtk_box_append(GTK_BOX(header), w.load);
    GtkWidget* device = gtk_label_new(w.output.description().c_str());
    gtk_label_set_ellipsize(GTK_LABEL(device), PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(device, TRUE);
    gtk_label_set_xalign(GTK_LABEL(device), 0.0f);
    gtk_box_append(GTK_BOX(header), device);
    return header;
}

} // namespace

void openDisplay() {
    if (!gtk_init_check())
        throw HostError("no display to open the window on (is DISPLAY or WAYLAND_DISPLAY set?); "
                        "--headless plays without a window");
    // GTK reaches the accessibility bus with the first widget made, and where no session bus
    // runs it forks a helper to find one. After a fork every page of the process is
    // copy-on-write, and the audio thread would pay for the pages it writes next in page
    // faults (hundreds in one callback, a late one). A first widget made here, before
    // anything plays, has that done while no audio runs.
    GtkWidget* first = gtk_label_new(nullptr);
    g_object_ref_sink(first);
    g_object_unref(first);
}

void runWindow(LivePatch& live, AudioOutput& output, const WindowOptions& options) {
    openDisplay();
    Window w(live, output, options);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "entry.refused { background: #f4c4c4; color: #8c0e0e; }", -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    w.window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(w.window), options.title.c_str());
    w.content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_box_append(GTK_BOX(w.content), makeHeader(w));
    w.news = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(w.news), 0.0f);
    gtk_widget_set_margin_start(w.news, kGap);
    gtk_box_append(GTK_BOX(w.content), w.news);
    GtkWidget* canvas = makeCanvas(w);
    gtk_widget_set_margin_bottom(canvas, kGap);
    gtk_widget_set_margin_end(canvas, kGap);
    // A canvas larger than a screen scrolls; a smaller one sets the window's size.
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), canvas);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(scroller), 1400);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 900);
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_box_append(GTK_BOX(w.content), scroller);
    gtk_window_set_child(GTK_WINDOW(w.window), w.content);

    g_signal_connect(w.window, "close-request", G_CALLBACK(onCloseRequest), &w);
    GtkEventController* keys = gtk_event_controller_key_new();
    // Before the focused widget: notes play whatever has the focus, except a text field.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onKey), &w);
    g_signal_connect(keys, "key-released", G_CALLBACK(onKeyReleased), &w);
    g_signal_connect(w.window, "notify::is-active", G_CALLBACK(onActiveChanged), &w);
    gtk_widget_add_controller(w.window, keys);
    w.tick = g_timeout_add(15, onTick, &w);
    const guint interrupt = g_unix_signal_add(SIGINT, onInterrupt, &w);
    const guint terminate = g_unix_signal_add(SIGTERM, onInterrupt, &w);

    gtk_window_present(GTK_WINDOW(w.window));
    while (!w.done)
        g_main_context_iteration(nullptr, TRUE);

    if (w.tick != 0) g_source_remove(w.tick);
    if (w.late != 0) g_source_remove(w.late);
    g_source_remove(interrupt);
    g_source_remove(terminate);
    gtk_window_destroy(GTK_WINDOW(w.window));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!w.screenshotError.empty()) throw HostError(w.screenshotError);
}

} // namespace pqhost
