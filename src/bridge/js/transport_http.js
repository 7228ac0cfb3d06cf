// Development-server transport: one POST per call to the same origin.
(request) =>
  fetch('__vesk_invoke', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: request,
    credentials: 'same-origin',
    cache: 'no-store',
  }).then((response) => {
    if (!response.ok) throw 'development server answered HTTP ' + response.status;
    return response.text();
  })
