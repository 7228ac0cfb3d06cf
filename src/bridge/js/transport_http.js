// Development-server transport: one POST per call to the same origin. Calls
// are sent one after another, each after the previous reply, so the server
// sees them in the order the page issued them (the host runs them one at a
// time in arrival order anyway; parallel connections could swap two).
(() => {
  let previous = Promise.resolve();
  return (request) => {
    const sent = previous.then(() =>
      fetch('__vesk_invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: request,
        credentials: 'same-origin',
        cache: 'no-store',
      }).then((response) => {
        if (!response.ok) throw 'development server answered HTTP ' + response.status;
        return response.text();
      }));
    previous = sent.catch(() => undefined);
    return sent;
  };
})()
