// The relay between a page and native code. It runs in the isolated "lumenfold" world of the top
// frame, the only world in which the message handler exists; pages and their frames cannot see
// it. It takes calls only from this very window (event.source === window), so a frame cannot
// speak through it, and adds this run's key, which the page never learns.
(function () {
  "use strict";
  const key = __LUMENFOLD_INVOKE_KEY__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumenfold;
  if (!handler) return;

  function answer(id, reply) {
    // Native code answers with the JSON text of its reply, which keeps the members' order.
    if (typeof reply === "string") {
      try {
        reply = JSON.parse(reply);
      } catch (error) {
        return;
      }
    }
    // A call that native code never answered (its page went away, or it was refused without
    // an answer) comes back as undefined: the page's promise then stays pending.
    if (!reply || typeof reply !== "object" || typeof reply.ok !== "boolean") return;
    const message = reply.ok
      ? { __lumenfold: "answer", id, ok: true, value: reply.value === undefined ? null : reply.value }
      : { __lumenfold: "answer", id, ok: false, error: String(reply.error) };
    window.postMessage(message, "*");
  }

  window.addEventListener("message", (event) => {
    if (event.source !== window) return;
    const data = event.data;
    if (!data || typeof data !== "object" || data.__lumenfold !== "call") return;
    const id = data.id;
    let sent;
    try {
      sent = handler.postMessage({ cmd: String(data.cmd), args: data.args === undefined ? {} : data.args, key });
    } catch (error) {
      answer(id, { ok: false, error: String(error && error.message ? error.message : error) });
      return;
    }
    Promise.resolve(sent).then((reply) => answer(id, reply), () => {});
  });
})();
