// Window transport: WebKit's script message handler with a reply.
(request) => window.webkit.messageHandlers.vesk.postMessage(request)
