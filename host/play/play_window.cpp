#include "host/play/play_window.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "host/host_error.h"
#include "host/play/audio_output.h"
#include "host/play/keyboard_notes.h"
#include "host/play/live_patch.h"

namespace pqhost {

bool windowSupport() {
    return true;
}

namespace {

constexpr int kGap = 16;
constexpr int kFlowWidth = 1040; // automatic layout wraps rows at this width

struct Window;

// One GUI module's face: painted by the module, pressed by the pointer.
struct Face {
    GuiModuleInstance* gui = nullptr;
    GtkWidget* area = nullptr;
    int width = 0, height = 0;
    int painted = -1; // the module's invalidation count at the last paint
    bool dragging = false;
    double startX = 0, startY = 0;
};

// One field of an audio module's panel.
struct Field {
    Window* window = nullptr;
    size_t module = 0;
    const PinInfo* pin = nullptr;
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
    std::vector<std::unique_ptr<Field>> fields;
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

void onDragBegin(GtkGestureDrag* gesture, double x, double y, gpointer data) {
    Face& face = *static_cast<Face*>(data);
    face.dragging = true;
    face.startX = x;
    face.startY = y;
    face.gui->pointerDown(flagsOf(GTK_EVENT_CONTROLLER(gesture)), {float(x), float(y)});
    repaintIfAsked(face);
}

void onDragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
    Face& face = *static_cast<Face*>(data);
    face.gui->pointerMove(flagsOf(GTK_EVENT_CONTROLLER(gesture)),
                          {float(face.startX + dx), float(face.startY + dy)});
    repaintIfAsked(face);
}

void onDragEnd(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
    Face& face = *static_cast<Face*>(data);
    face.dragging = false;
    face.gui->pointerUp(flagsOf(GTK_EVENT_CONTROLLER(gesture)),
                        {float(face.startX + dx), float(face.startY + dy)});
    repaintIfAsked(face);
}

void onMotion(GtkEventControllerMotion* controller, double x, double y, gpointer data) {
    Face& face = *static_cast<Face*>(data);
    if (face.dragging) return; // the drag reports it
    face.gui->pointerMove(flagsOf(GTK_EVENT_CONTROLLER(controller)), {float(x), float(y)});
    repaintIfAsked(face);
}

void onFieldChanged(GtkSpinButton* spin, gpointer data) {
    Field& field = *static_cast<Field*>(data);
    field.window->live.setField(field.module, *field.pin, gtk_spin_button_get_value(spin));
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

bool connectedInput(const Patch& patch, size_t module, const PinInfo* pin) {
    for (const PatchConnection& c : patch.connections)
        if (c.to.module == module && c.to.pin == pin) return true;
    return false;
}

// A panel of fields for the audio module's control inputs that the patch names and no
// connection drives.
GtkWidget* makePanel(Window& w, size_t module) {
    const Patch& patch = w.live.patch();
    const PatchModule& m = patch.modules[module];
    GtkWidget* frame = gtk_frame_new(m.name.c_str());
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 2);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_widget_set_margin_start(grid, 6);
    gtk_widget_set_margin_end(grid, 6);
    gtk_widget_set_margin_top(grid, 4);
    gtk_widget_set_margin_bottom(grid, 6);
    int row = 0;
    for (const PinInfo& described : m.info->pins) { // in the module's own order
        const PinInfo* pin = &described;
        const auto given = std::find_if(m.values.begin(), m.values.end(),
                                        [&](const auto& value) { return value.first == pin->id; });
        if (given == m.values.end()) continue;
        const std::vector<uint8_t>& bytes = given->second;
        if (pin->direction != gmpi::kDirectionIn || bytes.size() != 4) continue;
        const bool whole = pin->datatype == gmpi::kDatatypeInt;
        if (!whole && pin->datatype != gmpi::kDatatypeFloat && pin->datatype != gmpi::kDatatypeAudio)
            continue;
        if (connectedInput(patch, module, pin)) continue;
        double value = 0;
        if (whole) {
            int32_t v = 0;
            std::memcpy(&v, bytes.data(), 4);
            value = v;
        } else {
            float v = 0;
            std::memcpy(&v, bytes.data(), 4);
            value = v;
        }
        GtkWidget* label = gtk_label_new(pin->name.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        GtkWidget* spin = gtk_spin_button_new_with_range(-100000.0, 100000.0, whole ? 1.0 : 0.01);
        gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), whole ? 0 : 3);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
        gtk_widget_set_name(spin, (m.name + "." + pin->name).c_str());
        auto field = std::make_unique<Field>(Field{&w, module, pin});
        g_signal_connect(spin, "value-changed", G_CALLBACK(onFieldChanged), field.get());
        w.fields.push_back(std::move(field));
        gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), spin, 1, row, 1, 1);
        ++row;
    }
    if (row == 0) gtk_grid_attach(GTK_GRID(grid), gtk_label_new("no fields"), 0, 0, 1, 1);
    gtk_frame_set_child(GTK_FRAME(frame), grid);
    return frame;
}

GtkWidget* makeFace(Window& w, size_t module, GuiModuleInstance& gui) {
    auto face = std::make_unique<Face>();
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
    w.faces.push_back(std::move(face));
    return area;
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
        if (gui != nullptr && !gui->hasFace()) continue; // faceless helpers show nothing
        GtkWidget* widget = gui != nullptr ? makeFace(w, m, *gui) : makePanel(w, m);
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
    std::fflush(stdout);
    w.layoutPrinted = true;
}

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
    char load[96];
    std::snprintf(load, sizeof load, "callback load %4.1f%%", w.live.cpuLoad() * 100.0);
    gtk_label_set_text(GTK_LABEL(w.load), load);
    for (const auto& face : w.faces)
        repaintIfAsked(*face);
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
}

void runWindow(LivePatch& live, AudioOutput& output, const WindowOptions& options) {
    openDisplay();
    Window w(live, output, options);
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
