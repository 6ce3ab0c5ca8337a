// A sign-in page on 127.0.0.1 to stand in for a provider's authorization
// endpoint: GET /authorize serves a page with `subresources` images, styles
// and scripts of its own, and once they have loaded sends the browser to
// the request's redirect_uri with a code and the request's state.

import { once } from 'node:events';
import * as http from 'node:http';

const pixel = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');
const kinds = [
  { tag: (i) => `<img src="/r/${i}.gif" alt="">`, type: 'image/gif', body: pixel },
  { tag: (i) => `<link rel="stylesheet" href="/r/${i}.css">`, type: 'text/css', body: '.x{}' },
  { tag: (i) => `<script src="/r/${i}.js"></script>`, type: 'text/javascript', body: ';' },
];

export async function startSigninPage({ subresources }) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const resource = /^\/r\/(\d+)\.\w+$/.exec(url.pathname);
    if (resource) {
      const kind = kinds[Number(resource[1]) % kinds.length];
      response.writeHead(200, { 'content-type': kind.type, 'cache-control': 'no-store' }).end(kind.body);
      return;
    }
    if (url.pathname !== '/authorize') {
      response.writeHead(404).end();
      return;
    }
    const back = new URL(url.searchParams.get('redirect_uri') ?? 'http://127.0.0.1:9/');
    back.searchParams.set('code', 'signed-in');
    back.searchParams.set('state', url.searchParams.get('state') ?? '');
    const tags = Array.from({ length: subresources }, (_, i) => kinds[i % kinds.length].tag(i)).join('\n');
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' }).end(
      `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Sign in</title><link rel="icon" href="data:,"></head><body>
${tags}
<script>addEventListener('load', () => location.assign(${JSON.stringify(back.href)}));</script>
</body></html>`,
    );
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    authorizationEndpoint: `http://127.0.0.1:${port}/authorize`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
