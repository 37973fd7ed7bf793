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

  // The largest text of a call that the road to native code carries, in characters. WebKit copies
  // a message several times between the processes; a text much larger than a file that file_read
  // may answer (20 MB, 28 MB as Base64) would hold gigabytes of memory and freeze the page for
  // minutes, so it is refused here, before any copy, naming its size.
  const MAX_TEXT = 160000000;
  const CallEvent = ErrorEvent;

  // The arguments' texts that the page handed over for its next calls, by call id (see
  // page_api.js); a text without its call is dropped once many others came after it.
  const texts = new Map();
  const MAX_TEXTS = 4096;
  window.addEventListener("lumenfold-call", (event) => {
    if (!(event instanceof CallEvent)) return;
    if (texts.size >= MAX_TEXTS) texts.delete(texts.keys().next().value);
    texts.set(event.lineno, event.message);
  });

  // The call goes to native code with its arguments' text as it is, beside the JSON text of the
  // few members around it, so that nothing copies or rewrites the arguments here.
  window.addEventListener("message", (event) => {
    if (event.source !== window) return;
    const data = event.data;
    if (!data || typeof data !== "object" || data.__lumenfold !== "call") return;
    const id = data.id;
    let sent;
    try {
      let args = texts.get(id);
      texts.delete(id);
      // A call posted with its arguments as a value (not by the page API) has them written here.
      if (args === undefined) args = stringify(data.args === undefined ? {} : data.args);
      if (typeof args !== "string") args = "";
      if (args.length > MAX_TEXT) {
        const mb = Math.ceil(args.length / 1e6);
        deliver(id, false, stringify("The call's text is " + mb + " MB; the most a call can carry is " + MAX_TEXT / 1e6 + " MB"));
        return;
      }
      const call = stringify({ cmd: String(data.cmd), url: address(), doc });
      sent = handler.postMessage({ key, call, args });
    } catch (error) {
      deliver(id, false, stringify(String(error && error.message ? error.message : error)));
      return;
    }
    Promise.resolve(sent).then((reply) => answer(id, reply), () => {});
  });
})();
