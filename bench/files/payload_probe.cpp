// The floor of each road by which a large text can cross between the host page and native code:
// a web view on a private Xvfb with the program's own layout of worlds (the page's script in the
// page's world, a relay in the isolated "lumenfold" world, the message handler with reply only
// there) carries the same text of `mb` MB (Base64 symbols) up from the page and down to it, with
// no work on either side beyond what the road itself needs. The page times each crossing with
// `performance.now()`; roads and directions are interleaved round by round.
//
// Up (page → native; native answers a short text at once):
//   up-clone-object  the page posts {args: {data}} to the relay (structured clone), the relay
//                    hands the object to the handler, native writes it as JSON (jsc_value_to_json)
//   up-clone-string  the same with the JSON text instead of the object; native reads the string's
//                    bytes (jsc_value_to_string_as_bytes)
//   up-event-string  the page hands the text to the relay as an ErrorEvent's message (a DOM string
//                    is shared between the worlds), the relay hands the string to the handler
//   up-buffer        the page encodes the text (TextEncoder) and transfers the buffer to the relay,
//                    the relay hands the buffer to the handler; native reads it where it lies
// Down (native → page; the page asks with a short call):
//   down-object      the reply {ok, json} with the text as a string (the program's road)
//   down-string      the reply as a bare string
//   down-buffer      the reply as an ArrayBuffer over native's own text; the relay decodes it
// Down roads end with the relay's ErrorEvent to the page, which shares the string as it is.
// The page's own passes over the text (JSON.stringify, JSON.parse, TextEncoder, TextDecoder) are
// timed apart, in the same run.
//
// Usage: payload_probe [rounds] [mb]   (under dbus-run-session; findings: bench/files/BASELINE.md)

#include "bench/probe_content.hpp"
#include "platform/linux/gtk/gobject_ptr.hpp"
#include "tests/fixtures/xvfb.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

using lumenfold::gtk::adopt;
using lumenfold::gtk::GBytesPtr;
using lumenfold::gtk::GCharPtr;

namespace {

constexpr const char* WORLD = "lumenfold";

constexpr const char* RELAY = R"JS(
(function () {
  "use strict";
  const handler = window.webkit.messageHandlers.lumenfold;
  const decoder = new TextDecoder();
  function deliver(id, text) {
    window.dispatchEvent(new ErrorEvent("probe-answer", { message: text, lineno: id }));
  }
  function send(id, message) {
    Promise.resolve(handler.postMessage(message)).then((reply) => {
      if (reply instanceof ArrayBuffer) deliver(id, decoder.decode(reply));
      else if (reply && typeof reply === "object") deliver(id, reply.json);
      else deliver(id, String(reply));
    }, (error) => deliver(id, "failed: " + error));
  }
  window.addEventListener("message", (event) => {
    if (event.source !== window) return;
    const d = event.data;
    if (!d || d.__probe !== "call") return;
    send(d.id, { v: d.v, args: d.args, text: d.text, buffer: d.buffer, sent: d.sent });
  });
  window.addEventListener("probe-call", (event) => {
    send(event.lineno, { v: "up-event-string", text: event.message, sent: Number(event.filename) });
  });
})();
)JS";

constexpr const char* PAGE = R"JS(
(function () {
  "use strict";
  const pending = new Map();
  let next = 1;
  window.addEventListener("probe-answer", (event) => {
    const w = pending.get(event.lineno);
    if (w) { pending.delete(event.lineno); w(event.message); }
  });
  function call(v, make) {
    return new Promise((resolve) => {
      const id = next++;
      pending.set(id, resolve);
      make(id);
    });
  }
  const post = (message, transfer) => window.postMessage(message, "*", transfer || []);
  const roads = {
    "up-clone-object": (id, p) => post({ __probe: "call", id, v: "up-clone-object", args: p.args, sent: Date.now() }),
    "up-clone-string": (id, p) => post({ __probe: "call", id, v: "up-clone-string", text: p.text, sent: Date.now() }),
    "up-event-string": (id, p) => window.dispatchEvent(new ErrorEvent("probe-call", { message: p.text, lineno: id, filename: String(Date.now()) })),
    "up-buffer": (id, p) => {
      const bytes = new TextEncoder().encode(p.text);
      post({ __probe: "call", id, v: "up-buffer", buffer: bytes.buffer }, [bytes.buffer]);
    },
    "down-object": (id) => post({ __probe: "call", id, v: "down-object" }),
    "down-string": (id) => post({ __probe: "call", id, v: "down-string" }),
    "down-buffer": (id) => post({ __probe: "call", id, v: "down-buffer" }),
  };
  function payload(mb) {
    const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const chunk = new Uint8Array(1 << 16);
    for (let i = 0; i < chunk.length; i++) chunk[i] = alphabet.charCodeAt((i * 2654435761 >>> 7) & 63);
    const parts = [];
    const total = Math.round(mb * 1e6 / 4) * 4;
    for (let n = 0; n < total; n += chunk.length) parts.push(String.fromCharCode.apply(null, chunk.subarray(0, Math.min(chunk.length, total - n))));
    const data = parts.join("");
    data.charCodeAt(data.length - 1); // a flat string, not a rope
    const args = { action: "file_write", args: { data, name: "probe.bin" }, requester: "Ann" };
    return { args, text: JSON.stringify(args), size: data.length };
  }
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const median = (t) => { const s = t.slice().sort((a, b) => a - b); return s[s.length >> 1]; };
  window.__probe_run = async function (rounds, mb) {
    const p = payload(mb);
    const names = Object.keys(roads);
    const times = {}, arrival = {}, read = {};
    const own = { "JSON.stringify": [], "JSON.parse": [], "TextEncoder": [], "TextDecoder": [] };
    let check = "";
    for (let round = -1; round < rounds; round++) {
      for (let i = 0; i < names.length; i++) {
        const v = names[(i + Math.max(round, 0)) % names.length];
        await sleep(50);
        const t0 = performance.now();
        const answer = await call(v, (id) => roads[v](id, p));
        const t1 = performance.now();
        const wrong = v.startsWith("up") ? !(Number(answer.split(" ")[0]) >= p.text.length) : answer.length < p.size;
        if (wrong) check += v + ": " + answer.slice(0, 80) + "; ";
        if (round >= 0) (times[v] = times[v] || []).push(t1 - t0);
        if (round >= 0 && v.startsWith("up")) {
          const [, late, took] = answer.split(" ").map(Number);
          (arrival[v] = arrival[v] || []).push(late);
          (read[v] = read[v] || []).push(took);
        }
      }
      if (round < 0) continue;
      let t = performance.now();
      const text = JSON.stringify(p.args);
      own["JSON.stringify"].push(performance.now() - t);
      t = performance.now();
      JSON.parse(text);
      own["JSON.parse"].push(performance.now() - t);
      t = performance.now();
      const bytes = new TextEncoder().encode(text);
      own["TextEncoder"].push(performance.now() - t);
      t = performance.now();
      new TextDecoder().decode(bytes);
      own["TextDecoder"].push(performance.now() - t);
    }
    const out = { size: p.text.length, check, roads: {}, page: {} };
    for (const v of names) out.roads[v] = [median(times[v]), arrival[v] ? median(arrival[v]) : -1, read[v] ? median(read[v]) : -1];
    for (const k of Object.keys(own)) out.page[k] = median(own[k]);
    window.webkit.messageHandlers.probe.postMessage(JSON.stringify(out));
  };
})();
)JS";

struct Probe {
    std::string text; // what native code answers on the down roads
    std::string results;
    bool done = false;
};

double now_ms() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

std::string variant_of(JSCValue* message) {
    auto v = adopt(jsc_value_object_get_property(message, "v"));
    GCharPtr text(jsc_value_to_string(v.get()));
    return text.get();
}

void reply_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
    auto value = adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
    webkit_script_message_reply_return_value(reply, value.get());
}

// The size of what came up, read the cheapest way the road allows.
std::size_t arrived_size(const std::string& variant, JSCValue* message) {
    if (variant == "up-clone-object") {
        GCharPtr json(jsc_value_to_json(message, 0));
        return std::strlen(json.get());
    }
    if (variant == "up-buffer") {
        auto buffer = adopt(jsc_value_object_get_property(message, "buffer"));
        gsize size = 0;
        (void)jsc_value_array_buffer_get_data(buffer.get(), &size);
        return size;
    }
    auto text = adopt(jsc_value_object_get_property(message, "text"));
    GBytesPtr bytes(jsc_value_to_string_as_bytes(text.get()));
    return g_bytes_get_size(bytes.get());
}

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    JSCContext* context = jsc_value_get_context(message);
    const std::string variant = variant_of(message);
    if (variant.starts_with("up")) {
        auto sent = adopt(jsc_value_object_get_property(message, "sent"));
        const double late = static_cast<double>(g_get_real_time()) / 1000.0 - jsc_value_to_double(sent.get());
        const double start = now_ms();
        const std::size_t size = arrived_size(variant, message);
        const double took = now_ms() - start;
        reply_text(reply, context, std::to_string(size) + " " + std::to_string(late) + " " + std::to_string(took));
    } else if (variant == "down-object") {
        auto object = adopt(jsc_value_new_object(context, nullptr, nullptr));
        auto ok = adopt(jsc_value_new_boolean(context, TRUE));
        GBytesPtr bytes(g_bytes_new_static(probe->text.data(), probe->text.size()));
        auto json = adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
        jsc_value_object_set_property(object.get(), "ok", ok.get());
        jsc_value_object_set_property(object.get(), "json", json.get());
        webkit_script_message_reply_return_value(reply, object.get());
    } else if (variant == "down-string") {
        reply_text(reply, context, probe->text);
    } else {
        auto buffer = adopt(jsc_value_new_array_buffer(context, const_cast<char*>(probe->text.data()),
                                                       probe->text.size(), nullptr, nullptr));
        webkit_script_message_reply_return_value(reply, buffer.get());
    }
    return TRUE;
}

void on_results(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    probe->results = text.get();
    probe->done = true;
}

long peak_kb(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, field, std::strlen(field)) == 0) kb = std::atol(line + std::strlen(field));
    std::fclose(status);
    return kb;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const double mb = argc > 2 ? std::atof(argv[2]) : 26.7;
    auto server = lumenfold::testing::Xvfb::start({});
    if (!server) {
        std::fprintf(stderr, "Xvfb: %s\n", server.error().c_str());
        return 1;
    }
    gtk_init(nullptr, nullptr);
    Probe probe;
    {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::mt19937 random(7);
        std::string data(static_cast<std::size_t>(mb * 1e6 / 4) * 4, 'A');
        for (auto& c : data) c = alphabet[random() % 64];
        probe.text = R"({"data":")" + data + R"(","name":"probe.bin"})";
    }

    auto* manager = lumenfold::bench::probe_content_manager(PAGE, RELAY, WORLD);
    g_signal_connect(manager, "script-message-with-reply-received::lumenfold", G_CALLBACK(on_call), &probe);
    g_signal_connect(manager, "script-message-received::probe", G_CALLBACK(on_results), &probe);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_html(view, "<!doctype html><title>probe</title><p>probe</p>", "http://127.0.0.1/");
    while (webkit_web_view_is_loading(view)) g_main_context_iteration(nullptr, TRUE);

    const std::string run = "__probe_run(" + std::to_string(rounds) + ", " + std::to_string(mb) + ")";
    webkit_web_view_evaluate_javascript(view, run.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    while (!probe.done) g_main_context_iteration(nullptr, TRUE);

    const auto out = nlohmann::ordered_json::parse(probe.results);
    std::printf("%d rounds, a text of %zu characters; medians as the page times them\n", rounds,
                out["size"].get<std::size_t>());
    if (!out["check"].get<std::string>().empty()) std::printf("WRONG: %s\n", out["check"].get<std::string>().c_str());
    std::printf("| road | page-side ms | page to native handler ms | native read ms |\n|---|---|---|---|\n");
    const auto number = [](const nlohmann::ordered_json& x) { return x.is_number() ? x.get<double>() : -1.0; };
    for (const auto& [road, ms] : out["roads"].items())
        std::printf("| %s | %.1f | %.0f | %.1f |\n", road.c_str(), number(ms[0]), number(ms[1]), number(ms[2]));
    for (const auto& [step, ms] : out["page"].items())
        std::printf("| page's own %s | %.1f | | |\n", step.c_str(), ms.get<double>());
    std::printf("native peak RSS %ld MB\n", peak_kb("VmHWM:") / 1024);
    gtk_widget_destroy(window);
    g_object_unref(manager);
    return 0;
}
