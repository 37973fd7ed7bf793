/*
 * Lumenfold page bridge: window.lumenfoldDesktop for the chosen host's web app.
 * Configuration: __LUMENFOLD_BRIDGE__
 *
 * The bridge only forwards calls to the page commands; whether a call is carried out is decided
 * natively, for this page's origin and window.
 */
(function () {
  "use strict";
  var config = __LUMENFOLD_BRIDGE__;

  if (window.top !== window.self) return;
  var protocol = window.location.protocol;
  if (protocol !== "http:" && protocol !== "https:") return;
  // The built-in pages talk to the shell directly.
  if (window.location.hostname === "app") return;
  if (typeof window.lumenfoldDesktop !== "undefined") return;

  var api = window.__LUMENFOLD__;
  if (!api || !api.core || typeof api.core.invoke !== "function") return;
  var invoke = api.core.invoke;

  function send(command, args) {
    try {
      Promise.resolve(invoke(command, args || {})).catch(function (error) {
        console.error("[lumenfold] " + command + " failed:", error);
      });
    } catch (error) {
      console.error("[lumenfold] " + command + " failed:", error);
    }
  }

  function call(command, args) {
    return Promise.resolve(invoke(command, args || {}));
  }

  function text(value) {
    return String(value);
  }

  function onDeviceChanged(callback) {
    if (!api || !api.event || typeof api.event.listen !== "function") {
      return function () {};
    }
    var cancelled = false;
    var stop = null;
    api.event
      .listen("lumenfold://device-changed", function (event) {
        callback(Boolean(event.payload));
      })
      .then(function (unlisten) {
        if (cancelled) unlisten();
        else stop = unlisten;
      })
      .catch(function (error) {
        console.error("[lumenfold] listen failed:", error);
      });
    return function () {
      cancelled = true;
      if (stop) {
        var s = stop;
        stop = null;
        s();
      }
    };
  }

  var android = config.platform === "android";
  var windows = config.platform === "windows";

  var speech = android
    ? Object.freeze({
        start: function (onEvent) {
          if (!api || !api.core || typeof api.core.Channel !== "function") {
            return Promise.reject(new Error("Speech isn't available in this window"));
          }
          var channel = new api.core.Channel();
          channel.onmessage = function (message) {
            onEvent(message);
          };
          return call("speech_start", { onEvent: channel });
        },
        stop: function () {
          return call("speech_stop", {});
        },
      })
    : undefined;

  function fileArgs(file) {
    return { url: text(file.url), name: text(file.name), mime: file.mime ? file.mime : null };
  }

  var files = android
    ? Object.freeze({
        save: function (file) {
          return call("file_save", fileArgs(file));
        },
        open: function (file) {
          return call("file_open", fileArgs(file));
        },
        openSaved: function (uri, mime) {
          return call("file_open_saved", { uri: text(uri), mime: mime ? mime : null });
        },
      })
    : undefined;

  window.lumenfoldDesktop = Object.freeze({
    platform: config.platform,
    version: config.version,
    notify: function (note) {
      note = note || {};
      send("notify", {
        note: {
          title: text(note.title),
          body: note.body ? text(note.body) : "",
          path: note.path ? note.path : null,
        },
      });
    },
    setBadge: function (count) {
      send("set_badge", { count: Math.max(0, Math.floor(count)) });
    },
    showWindow: function () {
      send("show_window");
    },
    openExternal: function (url) {
      send("open_external", { url: text(url) });
    },
    deviceInfo: function () {
      return call("device_info", {});
    },
    deviceAction: function (request) {
      request = request || {};
      return call("device_action", {
        action: request.action,
        args: request.args ? request.args : {},
        requester: request.requester ? request.requester : "",
      });
    },
    voiceTyping: windows
      ? function () {
          return call("voice_typing", {});
        }
      : undefined,
    speech: speech,
    files: files,
    onDeviceChanged: onDeviceChanged,
  });
})();
