// Message shim: the page always posts through window.webkit.messageHandlers.nuvro.
// When the host gives us a QWebChannel instead, route to its "nuvro" object;
// with no host at all (a browser preview) print each message to the console.
// A classic script, loaded before the module, so load errors are reported too.
(function () {
  'use strict';

  function toConsole(msg) {
    console.log('nuvro-message ' + JSON.stringify(msg));
  }

  function install(post) {
    window.webkit = window.webkit || {};
    window.webkit.messageHandlers = window.webkit.messageHandlers || {};
    window.webkit.messageHandlers.nuvro = { postMessage: post };
  }

  var native = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nuvro;
  if (!native) {
    if (window.qt && window.qt.webChannelTransport) {
      // Keep order: everything waits in the queue until the channel is open.
      var queue = [];
      var deliver = null;
      install(function (msg) {
        if (deliver) deliver(msg);
        else queue.push(msg);
      });
      var open = function (via) {
        deliver = via;
        var pending = queue;
        queue = [];
        for (var i = 0; i < pending.length; i++) via(pending[i]);
      };
      var connect = function () {
        try {
          new window.QWebChannel(window.qt.webChannelTransport, function (ch) {
            var obj = ch.objects && ch.objects.nuvro;
            if (obj && typeof obj.post === 'function') {
              open(function (msg) {
                obj.post(JSON.stringify(msg));
              });
            } else {
              open(toConsole);
              toConsole({ type: 'error', message: 'web channel has no nuvro object' });
            }
          });
        } catch (e) {
          open(toConsole);
          toConsole({ type: 'error', message: 'web channel failed: ' + e });
        }
      };
      var load = function (src, next) {
        var s = document.createElement('script');
        s.src = src;
        s.setAttribute('data-optional', '1'); // a miss here has a fallback, not an error
        s.onload = function () {
          if (typeof window.QWebChannel === 'function') connect();
          else next();
        };
        s.onerror = next;
        (document.head || document.documentElement).appendChild(s);
      };
      // Qt's own copy first; our scheme may serve one when qrc is not reachable.
      load('qrc:///qtwebchannel/qwebchannel.js', function () {
        load('./qwebchannel.js', function () {
          open(toConsole);
          toConsole({ type: 'error', message: 'qwebchannel.js could not be loaded' });
        });
      });
    } else {
      install(toConsole);
    }
  }

  function post(msg) {
    try {
      window.webkit.messageHandlers.nuvro.postMessage(msg);
    } catch (e) {
      toConsole(msg);
    }
  }

  // A broken page should say so once per cause, not flood the host.
  var reported = {};
  var reportCount = 0;
  function reportError(message) {
    var text = String(message || 'unknown error').slice(0, 500);
    if (reported[text] || reportCount >= 20) return;
    reported[text] = true;
    reportCount++;
    post({ type: 'error', message: text });
  }

  window.nuvroPost = post;
  window.nuvroError = reportError;

  window.addEventListener('error', function (ev) {
    // Resource load failures (a missing script) arrive here with no message.
    var el = ev.target;
    if (el && el.getAttribute && el.getAttribute('data-optional')) return;
    var where = ev.filename ? ' (' + ev.filename.split('/').pop() + ':' + ev.lineno + ')' : '';
    if (ev.message) reportError(ev.message + where);
    else if (el && el.src) reportError('could not load ' + el.src.split('/').pop());
  }, true);
  window.addEventListener('unhandledrejection', function (ev) {
    var r = ev.reason;
    reportError('unhandled rejection: ' + (r && r.message ? r.message : String(r)));
  });
})();
