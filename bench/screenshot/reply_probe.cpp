// What a ready-made reply costs on its way from native code to the host page, by the way it
// travels: a web view on a private Xvfb with the program's own layout of worlds (the page's
// script in the page's world, a relay in the isolated "lumenfold" world, the message handler
// with reply only there) answers the page's calls with a prepared JSON text of a screenshot's
// shape and size, and the page times each call from its own side (`performance.now()`).
// Variants and sizes are interleaved round by round, so a slow moment of the machine weighs on
// all alike.
//
// Usage: reply_probe [rounds] [gap-ms] [variants]
//   gap: the page's pause between calls (0 = back to back); variants: a JSON array of the names
//   handled in RELAY below (default: all of them). Findings: bench/screenshot/BASELINE.md.

#include "bench/probe_content.hpp"
#include "platform/linux/gtk/gobject_ptr.hpp"
#include "tests/fixtures/xvfb.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

using lumenfold::gtk::adopt;
using lumenfold::gtk::GBytesPtr;
using lumenfold::gtk::GCharPtr;

namespace {

constexpr const char* WORLD = "lumenfold";

// A screenshot's answer: Base64 of `bytes` random bytes, members in the order native code writes.
std::string answer_of(std::size_t base64_chars) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(7);
    std::string data(base64_chars, 'A');
    for (auto& c : data) c = alphabet[random() % 64];
    return R"({"data":")" + data +
           R"(","height":882,"mime":"image/jpeg","screen_height":1080,"screen_width":1920,"width":1568})";
}

struct Probe {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::map<int, std::string> texts;                     // by size key (kB)
    std::map<std::string, std::vector<double>> settle_ms; // native side, by variant/size
    std::string results;
    bool done = false;
};

// The relay of the probe: the program's relay reduced to the delivery under test.
constexpr const char* RELAY = R"JS(
(function () {
  "use strict";
  const handler = window.webkit.messageHandlers.lumenfold;
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  let arrived = 0;
  function post(message, transfer) {
    message.t = [arrived, performance.now()];
    window.postMessage(message, "*", transfer || []);
  }
  window.__lumenfold_deliver = function (id, ok, json) {
    arrived = performance.now();
    post({ __probe: "answer", id, ok, value: JSON.parse(json) });
  };
  window.addEventListener("message", (event) => {
    if (event.source !== window) return;
    const d = event.data;
    if (!d || d.__probe !== "call") return;
    const id = d.id, v = d.v;
    Promise.resolve(handler.postMessage({ v, n: d.n, id })).then((reply) => {
      arrived = performance.now();
      try { deliver(id, v, reply); } catch (error) {
        post({ __probe: "answer", id, ok: false, value: "reply " + Object.prototype.toString.call(reply) + ": " + error });
      }
    }, (error) => post({ __probe: "answer", id, ok: false, value: String(error) }));
  });
  function deliver(id, v, reply) {
      switch (v) {
        case "object": post({ __probe: "answer", id, ok: reply.ok, value: JSON.parse(reply.json) }); break;
        case "object-page": post({ __probe: "answer", id, ok: reply.ok, json: reply.json }); break;
        case "string": post({ __probe: "answer", id, ok: true, value: JSON.parse(reply) }); break;
        case "string-page": post({ __probe: "answer", id, ok: true, json: reply }); break;
        case "buffer": post({ __probe: "answer", id, ok: true, value: JSON.parse(decoder.decode(reply)) }); break;
        case "typed": post({ __probe: "answer", id, ok: true, value: JSON.parse(decoder.decode(reply)) }); break;
        case "buffer-page": post({ __probe: "answer", id, ok: true, buffer: reply }, [reply]); break;
        case "string-transfer": {
          const bytes = encoder.encode(reply);
          post({ __probe: "answer", id, ok: true, buffer: bytes.buffer }, [bytes.buffer]);
          break;
        }
        case "event": {
          // A DOM string is shared between the worlds; a synchronous event carries it over.
          window.dispatchEvent(new ErrorEvent("lumenfold-answer", { message: reply, lineno: id, colno: arrived * 1000 }));
          break;
        }
        case "calljs": break; // delivered by __lumenfold_deliver
        default: post({ __probe: "answer", id, ok: false, value: "unknown" });
      }
  }
})();
)JS";

// The page: times every call from its side and reports the medians.
constexpr const char* PAGE = R"JS(
(function () {
  "use strict";
  const pending = new Map();
  let next = 1;
  const decoder = new TextDecoder();
  window.addEventListener("message", (event) => {
    if (event.source !== window) return;
    const d = event.data;
    if (!d || d.__probe !== "answer") return;
    const got = performance.now();
    const w = pending.get(d.id);
    if (!w) return;
    pending.delete(d.id);
    let value = d.value;
    if (d.json !== undefined) value = JSON.parse(d.json);
    if (d.buffer !== undefined) value = JSON.parse(decoder.decode(d.buffer));
    w(value, [d.t[0], d.t[1], got, performance.now()]);
  });
  function call(v, n) {
    return new Promise((resolve) => {
      const id = next++;
      const timer = setTimeout(() => { pending.delete(id); resolve(undefined); }, 3000);
      const t0 = performance.now();
      pending.set(id, (value, t) => {
        clearTimeout(timer);
        lastSteps = [t[0] - t0, t[1] - t[0], t[2] - t[1], t[3] - t[2]];
        resolve(value);
      });
      window.postMessage({ __probe: "call", id, v, n }, "*");
    });
  }
  let lastSteps = null;
  window.addEventListener("lumenfold-answer", (event) => {
    const got = performance.now();
    const w = pending.get(event.lineno);
    if (!w) return;
    pending.delete(event.lineno);
    const value = JSON.parse(event.message);
    w(value, [event.colno / 1000, got, got, performance.now()]);
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  window.__probe_run = async function (variants, sizes, rounds, gap) {
    const times = {}, shape = {}, steps = {};
    for (let round = -3; round < rounds; round++) {
      for (let i = 0; i < variants.length; i++) {
        const v = variants[(i + Math.max(round, 0)) % variants.length];
        for (const n of sizes) {
          if (gap > 0) await sleep(gap);
          const t0 = performance.now();
          const value = await call(v, n);
          const t1 = performance.now();
          const key = v + "/" + n;
          if (shape[key] !== undefined && !shape[key].startsWith("keys")) continue;
          if (value === undefined) { shape[key] = "not delivered"; continue; }
          if (typeof value === "string") { shape[key] = "failed: " + value; continue; }
          if (round < 0) { shape[key] = "keys " + Object.keys(value).join(",") + " data:" + value.data.length; continue; }
          (times[key] = times[key] || []).push(t1 - t0);
          const sum = (steps[key] = steps[key] || [0, 0, 0, 0]);
          for (let s = 0; s < 4; s++) sum[s] += lastSteps[s];
        }
      }
    }
    const out = {};
    for (const key of Object.keys(shape)) {
      const t = (times[key] || []).sort((a, b) => a - b);
      out[key] = { shape: shape[key], median: t.length ? t[t.length >> 1] : null,
                   mean: t.length ? t.reduce((a, b) => a + b, 0) / t.length : null,
                   steps: (steps[key] || [0, 0, 0, 0]).map((x) => t.length ? x / t.length : 0) };
    }
    window.webkit.messageHandlers.probe.postMessage(JSON.stringify(out));
  };
})();
)JS";

double now_ms() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

struct Pending {
    Probe* probe;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string variant;
    int size;
    int id;
};

gboolean settle(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    const std::string& text = p->probe->texts[p->size];
    const double t0 = now_ms();
    JSCContext* ctx = p->context;
    if (p->variant == "object" || p->variant == "object-page") {
        auto reply = adopt(jsc_value_new_object(ctx, nullptr, nullptr));
        auto ok = adopt(jsc_value_new_boolean(ctx, TRUE));
        GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
        auto json = adopt(jsc_value_new_string_from_bytes(ctx, bytes.get()));
        jsc_value_object_set_property(reply.get(), "ok", ok.get());
        jsc_value_object_set_property(reply.get(), "json", json.get());
        webkit_script_message_reply_return_value(p->reply, reply.get());
    } else if (p->variant == "string" || p->variant == "string-page" || p->variant == "string-transfer" ||
               p->variant == "event") {
        GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
        auto json = adopt(jsc_value_new_string_from_bytes(ctx, bytes.get()));
        webkit_script_message_reply_return_value(p->reply, json.get());
    } else if (p->variant == "buffer" || p->variant == "buffer-page" || p->variant == "typed") {
        auto buffer =
            adopt(jsc_value_new_array_buffer(ctx, const_cast<char*>(text.data()), text.size(), nullptr, nullptr));
        if (p->variant == "typed") {
            auto typed = adopt(jsc_value_new_typed_array_with_buffer(buffer.get(), JSC_TYPED_ARRAY_UINT8, 0, -1));
            webkit_script_message_reply_return_value(p->reply, typed.get());
        } else {
            webkit_script_message_reply_return_value(p->reply, buffer.get());
        }
    } else if (p->variant == "calljs") {
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&args, "{sv}", "id", g_variant_new_int32(p->id));
        g_variant_builder_add(&args, "{sv}", "json", g_variant_new_string(text.c_str()));
        webkit_web_view_call_async_javascript_function(p->probe->view, "__lumenfold_deliver(id, true, json)", -1,
                                                       g_variant_builder_end(&args), WORLD, nullptr, nullptr, nullptr,
                                                       nullptr);
        auto undefined = adopt(jsc_value_new_undefined(ctx));
        webkit_script_message_reply_return_value(p->reply, undefined.get());
    }
    p->probe->settle_ms[p->variant + "/" + std::to_string(p->size)].push_back(now_ms() - t0);
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->context);
    delete p;
    return G_SOURCE_REMOVE;
}

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    auto v = adopt(jsc_value_object_get_property(value, "v"));
    auto n = adopt(jsc_value_object_get_property(value, "n"));
    auto id = adopt(jsc_value_object_get_property(value, "id"));
    GCharPtr variant(jsc_value_to_string(v.get()));
    auto* p = new Pending{probe,
                          webkit_script_message_reply_ref(reply),
                          JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                          variant.get(),
                          jsc_value_to_int32(n.get()),
                          jsc_value_to_int32(id.get())};
    g_idle_add(settle, p);
    return TRUE;
}

void on_results(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    probe->results = text.get();
    probe->done = true;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int gap = argc > 2 ? std::atoi(argv[2]) : 0;
    auto server = lumenfold::testing::Xvfb::start({});
    if (!server) {
        std::fprintf(stderr, "Xvfb: %s\n", server.error().c_str());
        return 1;
    }
    gtk_init(nullptr, nullptr);
    Probe probe;
    probe.texts[0] = answer_of(0);
    probe.texts[360] = answer_of(360 * 1000 - 100);
    probe.texts[530] = answer_of(530 * 1000 - 100);

    auto* manager = lumenfold::bench::probe_content_manager(PAGE, RELAY, WORLD);
    g_signal_connect(manager, "script-message-with-reply-received::lumenfold", G_CALLBACK(on_call), &probe);
    g_signal_connect(manager, "script-message-received::probe", G_CALLBACK(on_results), &probe);

    probe.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    probe.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(probe.window), 800, 600);
    gtk_container_add(GTK_CONTAINER(probe.window), GTK_WIDGET(probe.view));
    gtk_widget_show_all(probe.window);
    webkit_web_view_load_html(probe.view, "<!doctype html><title>probe</title><p>probe</p>", "http://127.0.0.1/");
    while (webkit_web_view_is_loading(probe.view)) g_main_context_iteration(nullptr, TRUE);

    const std::string variants =
        argc > 3 ? argv[3]
                 : R"(["object","object-page","string","string-page","buffer","typed","buffer-page","calljs"])";
    const std::string run =
        "__probe_run(" + variants + ", [0, 360, 530], " + std::to_string(rounds) + ", " + std::to_string(gap) + ")";
    webkit_web_view_evaluate_javascript(probe.view, run.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    while (!probe.done) g_main_context_iteration(nullptr, TRUE);

    auto out = nlohmann::ordered_json::parse(probe.results);
    std::printf("%d rounds, gap %d ms (means in ms; the page's clock counts whole ms)\n"
                "| variant/size kB | page median | page mean | call to reply in relay | relay's parse | hop to page | "
                "page's parse | native settle | shape |\n"
                "|---|---|---|---|---|---|---|---|---|\n",
                rounds, gap);
    for (auto& [key, row] : out.items()) {
        auto fmt = [](const nlohmann::ordered_json& x) {
            return x.is_number() ? std::to_string(x.get<double>()).substr(0, 6) : std::string("-");
        };
        std::string shape = row["shape"].get<std::string>();
        if (shape.size() > 60) shape = shape.substr(0, 60) + "…";
        const auto& st = row["steps"];
        std::printf("| %s | %s | %s | %.1f | %.1f | %.1f | %.1f | %.2f | %s |\n", key.c_str(),
                    fmt(row["median"]).c_str(), fmt(row["mean"]).c_str(), st[0].get<double>(), st[1].get<double>(),
                    st[2].get<double>(), st[3].get<double>(), median(probe.settle_ms[key]), shape.c_str());
    }
    gtk_widget_destroy(probe.window);
    g_object_unref(manager);
    return 0;
}
