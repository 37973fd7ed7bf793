// The shell's page API: window.__LUMENFOLD__, added to the main frame of every page before any
// other script. Calls leave through window.postMessage; the relay in the isolated "lumenfold"
// world picks them up, adds this run's key and hands them to native code, then hands the answer
// back. Nothing here can reach native code by itself.
(function () {
  "use strict";
  if (window.__LUMENFOLD__) return;

  const callbacks = new Map();
  const pending = new Map();
  let nextCallbackId = 1;
  let nextCallId = 1;


  // Answers come from the relay as the JSON text native code wrote (see relay.js), parsed here.
  const parse = JSON.parse;
  const CarrierEvent = ErrorEvent;
  window.addEventListener("lumenfold-answer", (event) => {
    if (!(event instanceof CarrierEvent)) return;
    const waiter = pending.get(event.lineno);
    if (!waiter) return;
    pending.delete(event.lineno);
    let content;
    try {
      content = parse(event.message);
    } catch (error) {
      waiter.reject("the answer could not be read");
      return;
    }
    if (event.colno === 1) waiter.resolve(content);
    else waiter.reject(typeof content === "string" ? content : String(content));
  });

  // Events come from the relay the same way, for the callback named by lineno.
  window.addEventListener("lumenfold-event", (event) => {
    if (!(event instanceof CarrierEvent)) return;
    let message;
    try {
      message = parse(event.message);
    } catch (error) {
      return;
    }
    dispatch(event.lineno, message);
  });

  // A call leaves in two parts. The JSON text of its arguments is handed to the relay as the
  // message of a synchronous ErrorEvent ("lumenfold-call", lineno: the call's id): a DOM string is
  // shared between the worlds as it is, where a postMessage would copy a file's tens of MB through
  // a structured clone. The call itself ({id, cmd}) follows through window.postMessage, whose
  // source tells the relay that this window, not a frame, sent it.
  const stringify = JSON.stringify;
  const dispatchEvent = EventTarget.prototype.dispatchEvent.bind(window);
  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextCallId++;
      // Arguments travel as JSON, so a Channel arrives as its "__CHANNEL__:" text. A value that
      // JSON cannot hold (a function, say) must reject, not leave a promise waiting for an answer
      // that never comes; JSON.parse names the reason.
      let text;
      try {
        text = stringify(args === undefined ? {} : args);
        if (typeof text !== "string") parse(text);
        pending.set(id, { resolve, reject });
        dispatchEvent(new CarrierEvent("lumenfold-call", { message: text, lineno: id }));
        window.postMessage({ __lumenfold: "call", id, cmd }, "*");
      } catch (error) {
        pending.delete(id);
        reject(String(error && error.message ? error.message : error));
      }
    });
  }

  function transformCallback(fn, once = false) {
    const id = nextCallbackId++;
    callbacks.set(id, { fn, once });
    return id;
  }

  function dispatch(id, message) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.fn === "function") entry.fn(message);
  }

  class Channel {
    constructor() {
      this.onmessage = () => {};
      this.id = transformCallback((message) => this.onmessage(message));
    }
    toJSON() {
      return "__CHANNEL__:" + this.id;
    }
  }

  async function unlisten(name, eventId) {
    return invoke("plugin:event|unlisten", { event: name, eventId });
  }

  async function listen(name, handler) {
    const eventId = await invoke("plugin:event|listen", {
      event: name,
      target: { kind: "Any" },
      handler: transformCallback(handler),
    });
    return () => unlisten(name, eventId);
  }

  const api = Object.freeze({
    core: Object.freeze({ invoke, transformCallback, Channel }),
    event: Object.freeze({ listen, unlisten }),
    __dispatch: dispatch,
  });
  Object.defineProperty(window, "__LUMENFOLD__", {
    value: api,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
