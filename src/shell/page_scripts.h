// The scripts the shell puts into every page of every window, at document
// start in the top frame: the bridge's channel to the host, the bridge
// object, link opening and drag regions.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"

namespace bm::shell {

// The script world that alone holds the host's message handler. The page's
// own scripts, and every frame's, run in the page's world, where the handler
// does not exist: only the channel script below, put into the top frame
// alone, can post to the host.
inline constexpr const char* kBridgeWorld = "billowmere-bridge";

// In kBridgeWorld, top frame: hands the page's world one end of a message
// channel (posted to the window as "billowmere:bridge"), and carries each call
// {id, message} that comes through it to the host, and the host's reply back
// as {id, reply}, or {id, error}.
inline constexpr const char* kBridgeChannelScript = R"JS((function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.billowmere;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var pipe = new MessageChannel();
  var port = pipe.port1;
  port.onmessage = function (e) {
    var call = e.data;
    post(call.message).then(function (reply) {
      port.postMessage({ id: call.id, reply: reply });
    }, function (error) {
      port.postMessage({ id: call.id, error: String(error) });
    });
  };
  window.postMessage('billowmere:bridge', '/', [pipe.port2]);
})();
)JS";

// Where invokeBytes posts a payload of bytes: this path and the command's
// name, below the origin. Only POST requests take it; every other request is
// an asset's.
inline constexpr std::string_view kBytesCallPath = "/__bridge/";

// window.__BILLOWMERE__ = frozen {invoke(cmd, args) -> Promise, listen(event,
// handler) -> Promise<unlisten>, invokeBytes(cmd, payload) -> Promise}. Every
// host reply to invoke is an envelope {"ok":true,"value":...} or
// {"ok":false,"error":"text"}; a call resolves with the value or rejects with
// the plain text. invokeBytes carries a backup file without building it into
// JSON: a Blob or buffer payload is posted as its bytes to the origin's call
// path (the status tells the answer from the error text); any other payload
// goes as a message {cmd, args} of JSON text, whose answer of bytes comes back
// as {file: text} (a string of its own, which the engine carries much faster
// than a response body) and any other answer as the envelope. It resolves
// with a Blob of an answer of bytes, or the JSON answer parsed, and rejects
// with the plain text. Event handlers receive {event, id, payload}. The host
// delivers events via __BILLOWMERE_DELIVER__. Messages reach the host through
// the channel that kBridgeChannelScript hands over.
inline constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  if (window.__BILLOWMERE__) return;
  // The channel's end comes from this window's own bridge world; the calls
  // made before it wait for it.
  var port = null, waiting = [], calls = new Map(), nextCall = 1;
  window.addEventListener('message', function (e) {
    if (port || e.source !== window || e.data !== 'billowmere:bridge' || e.ports.length !== 1) return;
    e.stopImmediatePropagation();
    port = e.ports[0];
    port.onmessage = function (m) {
      var call = calls.get(m.data.id);
      if (!call) return;
      calls.delete(m.data.id);
      if ('error' in m.data) call.reject(m.data.error);
      else call.resolve(m.data.reply);
    };
    waiting.forEach(function (call) { port.postMessage(call); });
    waiting = null;
  }, true);
  function post(message) {
    return new Promise(function (resolve, reject) {
      var call = { id: nextCall++, message: message };
      calls.set(call.id, { resolve: resolve, reject: reject });
      if (port) port.postMessage(call);
      else waiting.push(call);
    });
  }
  var stringify = JSON.stringify, parse = JSON.parse;
  var request = window.fetch.bind(window);
  var listeners = new Map();
  var nextId = 1;

  function invoke(cmd, args) {
    var message;
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        message = stringify({ cmd: String(cmd), bytes: true });
      } else {
        message = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      }
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then(function (text) {
      var reply = parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }

  function fileOf(data) {
    return new Blob([data], { type: 'application/octet-stream' });
  }

  function invokeBytes(cmd, payload) {
    var name = String(cmd);
    if (payload instanceof Blob || payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      // The host reads a request's body from its bytes, not from a Blob's reference.
      return Promise.resolve(payload instanceof Blob ? payload.arrayBuffer() : payload).then(function (bytes) {
        // The size goes ahead of the body, so that the host reads it into one block.
        return request('/__bridge/' + encodeURIComponent(name),
                       { method: 'POST', body: bytes, headers: { 'X-Billowmere-Length': String(bytes.byteLength) } });
      }).then(function (response) {
        if (!response.ok) return response.text().then(function (text) { throw text; });
        var type = response.headers.get('Content-Type') || '';
        return type.indexOf('application/json') === 0 ? response.json() : response.blob().then(fileOf);
      });
    }
    var message;
    try {
      message = { cmd: name, args: stringify(payload === undefined ? {} : payload) };
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then(function (reply) {
      if (reply !== null && typeof reply === 'object') return fileOf(reply.file);
      var envelope = parse(reply);
      if (envelope.ok) return envelope.value;
      throw envelope.error;
    });
  }

  function listen(event, handler) {
    var id = nextId++;
    listeners.set(id, { event: String(event), handler: handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(function () {
      return function unlisten() {
        if (!listeners.delete(id)) return Promise.resolve();
        return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
      };
    }, function (error) {
      listeners.delete(id);
      throw error;
    });
  }

  function deliver(event, payload) {
    listeners.forEach(function (entry, id) {
      if (entry.event !== event) return;
      try {
        entry.handler({ event: event, id: id, payload: payload });
      } catch (e) {
        console.error(e);
      }
    });
  }

  var fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '__BILLOWMERE__',
                        Object.assign({ value: Object.freeze({ invoke: invoke, listen: listen, invokeBytes: invokeBytes }) }, fixed));
  Object.defineProperty(window, '__BILLOWMERE_DELIVER__', Object.assign({ value: deliver }, fixed));
})();
)JS";

// A click inside a link with target "_blank" to a web, mail or telephone
// address opens it with the system's default handler instead of navigating.
inline constexpr const char* kLinkOpeningScript = R"JS((function () {
  'use strict';
  var bridge = window.__BILLOWMERE__;
  if (!bridge) return;
  function addressOf(link) {
    var href = link.href;
    if (typeof href === 'string') return href;
    return href && typeof href.animVal === 'string' ? href.animVal : '';
  }
  function targetOf(link) {
    var target = link.target;
    if (typeof target === 'string') return target;
    return target && typeof target.animVal === 'string' ? target.animVal : '';
  }
  function install() {
    if (!document.body) return;
    document.body.addEventListener('click', function (e) {
      var el = e.target;
      while (el && !(el.matches && el.matches('a'))) el = el.parentElement;
      if (!el) return;
      var address = addressOf(el);
      if (address && /^(https?:\/\/|mailto:|tel:)/.test(address) && targetOf(el) === '_blank') {
        e.preventDefault();
        bridge.invoke('plugin:shell|open', { path: address }).catch(function () {});
      }
    });
  }
  if (document.readyState === 'interactive' || document.readyState === 'complete') install();
  else document.addEventListener('DOMContentLoaded', install);
})();
)JS";

// A left press on an element that itself carries data-drag-region (any value
// but "false") moves the window; a double press toggles maximized.
inline constexpr const char* kDragRegionScript = R"JS((function () {
  'use strict';
  var bridge = window.__BILLOWMERE__;
  if (!bridge) return;
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0) return;
    var el = e.target;
    if (!el || !el.hasAttribute || !el.hasAttribute('data-drag-region')) return;
    if (el.getAttribute('data-drag-region') === 'false') return;
    e.preventDefault();
    var command = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    bridge.invoke(command).catch(function () {});
  });
})();
)JS";

// The script that hands an event to the listeners kBridgeScript keeps.
inline std::string delivery_script(std::string_view event, std::string_view payload_json) {
  std::string script = "window.__BILLOWMERE_DELIVER__ && window.__BILLOWMERE_DELIVER__(";
  json::write_string(script, event);
  script += ',';
  script += payload_json;
  script += ')';
  return script;
}

}  // namespace bm::shell
