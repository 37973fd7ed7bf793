// The relay between a page and native code. It runs in the isolated "lumenfold" world of the top
// frame, the only world in which the message handler exists; pages and their frames cannot see
// it. It takes calls only from this very window (event.source === window), so a frame cannot
// speak through it, and adds this run's key, which the page never learns.
(function () {
  "use strict";
  const key = __LUMENFOLD_INVOKE_KEY__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumenfold;
  if (!handler) return;

  const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  const stringify = JSON.stringify;
  // Each document runs its own relay, which names it with a token that its page never sees.
  // Every call carries the token and the document's address, read here where no page script can
  // change `location`: native code judges a call by the document that made it, and keeps that
  // document's listeners under its token.
  const doc = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join("-");
  const address = () => String(window.location.href);

  // An answer reaches the page's world as the JSON text native code wrote, which the page parses,
  // so that objects keep the member order native code gave them. The text travels as the message
  // of a synchronous ErrorEvent ("lumenfold-answer"; lineno: the call's id, colno: 1 for a value,
  // 0 for an error): a DOM string is shared between the worlds as it is, where a postMessage would
  // copy hundreds of kB (a screenshot) through a structured clone and wait for a task.
  function deliver(id, ok, json) {
    dispatch(new ErrorEvent("lumenfold-answer", { message: json, lineno: id, colno: ok ? 1 : 0 }));
  }

  // Native code answers {ok, json}: the JSON text of the value, or of the error text.
  function answer(id, reply) {
    // A call that native code never answered (its page went away, or it was refused without
    // an answer) comes back as undefined: the page's promise then stays pending.
    if (!reply || typeof reply !== "object" || typeof reply.ok !== "boolean" || typeof reply.json !== "string") return;
    deliver(id, reply.ok, reply.json);
  }

  // An event for the listener `handler` of document `to`, as the JSON text native code wrote; it
  // reaches the page as a "lumenfold-event" ErrorEvent (lineno: the handler), and only when this
  // is that document.
  window.__lumenfoldEvent = (to, handler, json) => {
    if (to === doc) dispatch(new ErrorEvent("lumenfold-event", { message: json, lineno: handler }));
  };

  window.addEventListener("message", (event) => {
    if (event.source !== window) return;
    const data = event.data;
    if (!data || typeof data !== "object" || data.__lumenfold !== "call") return;
    const id = data.id;
    let sent;
    try {
      sent = handler.postMessage({
        cmd: String(data.cmd), args: data.args === undefined ? {} : data.args, key, url: address(), doc,
      });
    } catch (error) {
      deliver(id, false, stringify(String(error && error.message ? error.message : error)));
      return;
    }
    Promise.resolve(sent).then((reply) => answer(id, reply), () => {});
  });
})();
