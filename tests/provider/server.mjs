// The OpenID provider that Quorvelle's integration tests sign in against:
// oidc-provider on 127.0.0.1, plain http, issuer http://127.0.0.1:<port>.
//
//   node tests/provider/server.mjs [--port N] [--interactions form|auto]
//                                  [--password P] [--redirect-uri URI]...
//                                  [--post-logout-redirect-uri URI]...
//                                  [--no-at-hash] [--exit-with-stdin]
//                                  [--id-token-claim NAME=JSON]...
//                                  [--response-header NAME=VALUE]...
//
// Environment (arguments win): QUORVELLE_PROVIDER_PORT,
// QUORVELLE_PROVIDER_INTERACTIONS, QUORVELLE_PROVIDER_PASSWORD.
// Port 0 (the default) picks a free port. Prints one line "READY <port>" on
// standard output once listening and nothing else there (the library's
// notices go to standard error); runs until killed, or with
// --exit-with-stdin until its standard input closes, so that a test that
// dies cannot leave it behind.
//
// Clients (ids fixed; keys are the PEM files under keys/ beside this file):
//   quorvelle-public        none (public), PKCE required; code, refresh
//   quorvelle-basic         client_secret_basic, secret "open sesame:basic+1"
//                           (space, colon and plus: Basic credentials must
//                           be form-encoded); code, refresh, client
//                           credentials, JWT bearer (key client-rsa.pem)
//   quorvelle-post          client_secret_post, secret
//                           "post secret & more=100%"; the same grants
//   quorvelle-pkjwt-rsa     private_key_jwt with client-rsa.pem
//   quorvelle-pkjwt-p256    private_key_jwt with client-p256.pem
//   quorvelle-pkjwt-p384    private_key_jwt with client-p384.pem
//   quorvelle-pkjwt-ed25519 private_key_jwt with client-ed25519.pem
//                           (each: code, refresh, client credentials, JWT
//                           bearer signed with its own key)
//   quorvelle-m2m           client_secret_basic, secret "m2m secret:42";
//                           client credentials only
//   quorvelle-s2s           none; JWT bearer only, the assertion signed with
//                           any of the four client keys (iss = sub =
//                           quorvelle-s2s); a request without client_id is
//                           taken to come from the assertion's iss
//   quorvelle-id-<alg>      none (public), PKCE; code and refresh; ID tokens
//                           signed with <alg>, one of rs256 rs384 rs512 ps256
//                           ps384 ps512 es256 es384 eddsa
// Every code-flow client may use the redirect URIs http://127.0.0.1:8765/cb
// and http://localhost:8765/cb (plus any --redirect-uri) and the
// post-logout redirect URIs http://127.0.0.1:8765/logged-out and
// http://localhost:8765/logged-out (plus any --post-logout-redirect-uri).
// Refresh tokens come with the scope offline_access. The library lets a
// client_secret_basic client send its secret in the body and the other way
// round. The provider signs with provider-rsa.pem (RS*, PS*),
// provider-p256.pem (ES256), provider-p384.pem (ES384) and
// provider-ed25519.pem (EdDSA); ID tokens from the token endpoint carry
// at_hash unless --no-at-hash.
//
// The one account: login "alice", password "wonderland-pass-1" unless set.
// Interactions: "form" serves a login form and a consent form that a
// browser must submit; "auto" serves the same forms filled in and submits
// them with a line of script, and confirms logout the same way, so a whole
// redirect chain runs without a person.
//
// For tests of what a client shows of a provider's text: every ID token
// gets each --id-token-claim, its JSON written into the claims exactly as
// given (so 9007199254740993 stays itself, which no JavaScript number can
// hold), and every answer gets each --response-header. GET
// /test/token-requests answers the last requests that reached the token
// endpoint (method, raw header lines, body as received), oldest first.

import * as crypto from 'node:crypto';
import { once } from 'node:events';
import * as fs from 'node:fs';
import * as http from 'node:http';
import * as path from 'node:path';
import * as querystring from 'node:querystring';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

// oidc-provider prints its notices with console.info; standard output
// carries only the READY line.
console.info = console.error;
console.log = console.error;

const { default: Provider, errors } = await import('oidc-provider');
const jose = await import('jose');

const HERE = path.dirname(fileURLToPath(import.meta.url));
const KEYS = path.join(HERE, 'keys');

const { values: args } = parseArgs({
  options: {
    port: { type: 'string' },
    interactions: { type: 'string' },
    password: { type: 'string' },
    'redirect-uri': { type: 'string', multiple: true },
    'post-logout-redirect-uri': { type: 'string', multiple: true },
    'no-at-hash': { type: 'boolean' },
    'id-token-claim': { type: 'string', multiple: true },
    'response-header': { type: 'string', multiple: true },
    'exit-with-stdin': { type: 'boolean' },
  },
});

const env = process.env;
const port = Number(args.port ?? env.QUORVELLE_PROVIDER_PORT ?? 0);
const interactions = args.interactions ?? env.QUORVELLE_PROVIDER_INTERACTIONS ?? 'form';
const password = args.password ?? env.QUORVELLE_PROVIDER_PASSWORD ?? 'wonderland-pass-1';
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  throw new Error(`not a port: ${args.port ?? env.QUORVELLE_PROVIDER_PORT}`);
}
if (interactions !== 'form' && interactions !== 'auto') {
  throw new Error(`interactions must be "form" or "auto", not "${interactions}"`);
}
const autoInteractions = interactions === 'auto';

// "NAME=REST" into [NAME, REST]; the name must not be empty.
function namedValue(option, text) {
  const at = text.indexOf('=');
  if (at < 1) throw new Error(`--${option} takes NAME=VALUE, not "${text}"`);
  return [text.slice(0, at), text.slice(at + 1)];
}
const extraClaims = (args['id-token-claim'] ?? []).map((text) => {
  const [name, json] = namedValue('id-token-claim', text);
  JSON.parse(json);
  return [name, json];
});
const extraHeaders = (args['response-header'] ?? []).map((text) => namedValue('response-header', text));

const JWT_BEARER = 'urn:ietf:params:oauth:grant-type:jwt-bearer';

const ACCOUNT = {
  login: 'alice',
  claims: {
    sub: 'alice',
    name: 'Alice Liddell',
    preferred_username: 'alice',
    email: 'alice@wonderland.test',
    email_verified: true,
  },
};

function privateJwk(file, kid) {
  const pem = fs.readFileSync(path.join(KEYS, file), 'utf8');
  return { ...crypto.createPrivateKey(pem).export({ format: 'jwk' }), kid };
}

function publicPart({ d, p, q, dp, dq, qi, ...rest }) {
  return rest;
}

const providerKeys = [
  privateJwk('provider-rsa.pem', 'provider-rsa'),
  privateJwk('provider-p256.pem', 'provider-p256'),
  privateJwk('provider-p384.pem', 'provider-p384'),
  privateJwk('provider-ed25519.pem', 'provider-ed25519'),
];

const clientKeys = Object.fromEntries(['rsa', 'p256', 'p384', 'ed25519'].map((name) => [
  name, publicPart(privateJwk(`client-${name}.pem`, `client-${name}`)),
]));

const REDIRECT_URIS = [
  'http://127.0.0.1:8765/cb',
  'http://localhost:8765/cb',
  ...(args['redirect-uri'] ?? []),
];
const POST_LOGOUT_REDIRECT_URIS = [
  'http://127.0.0.1:8765/logged-out',
  'http://localhost:8765/logged-out',
  ...(args['post-logout-redirect-uri'] ?? []),
];

const codeFlow = {
  redirect_uris: REDIRECT_URIS,
  post_logout_redirect_uris: POST_LOGOUT_REDIRECT_URIS,
  response_types: ['code'],
};
const confidentialGrants = ['authorization_code', 'refresh_token', 'client_credentials', JWT_BEARER];

const ID_TOKEN_ALGS = ['RS256', 'RS384', 'RS512', 'PS256', 'PS384', 'PS512', 'ES256', 'ES384', 'EdDSA'];
const CLIENT_AUTH_ALGS = [...ID_TOKEN_ALGS, 'Ed25519'];

const clients = [
  {
    client_id: 'quorvelle-public',
    token_endpoint_auth_method: 'none',
    grant_types: ['authorization_code', 'refresh_token'],
    ...codeFlow,
  },
  {
    client_id: 'quorvelle-basic',
    client_secret: 'open sesame:basic+1',
    token_endpoint_auth_method: 'client_secret_basic',
    grant_types: confidentialGrants,
    jwks: { keys: [clientKeys.rsa] },
    ...codeFlow,
  },
  {
    client_id: 'quorvelle-post',
    client_secret: 'post secret & more=100%',
    token_endpoint_auth_method: 'client_secret_post',
    grant_types: confidentialGrants,
    jwks: { keys: [clientKeys.rsa] },
    ...codeFlow,
  },
  ...['rsa', 'p256', 'p384', 'ed25519'].map((name) => ({
    client_id: `quorvelle-pkjwt-${name}`,
    token_endpoint_auth_method: 'private_key_jwt',
    grant_types: confidentialGrants,
    jwks: { keys: [clientKeys[name]] },
    ...codeFlow,
  })),
  {
    client_id: 'quorvelle-m2m',
    client_secret: 'm2m secret:42',
    token_endpoint_auth_method: 'client_secret_basic',
    grant_types: ['client_credentials'],
    response_types: [],
    redirect_uris: [],
  },
  {
    client_id: 'quorvelle-s2s',
    token_endpoint_auth_method: 'none',
    grant_types: [JWT_BEARER],
    jwks: { keys: Object.values(clientKeys) },
    response_types: [],
    redirect_uris: [],
  },
  ...ID_TOKEN_ALGS.map((alg) => ({
    client_id: `quorvelle-id-${alg.toLowerCase()}`,
    token_endpoint_auth_method: 'none',
    grant_types: ['authorization_code', 'refresh_token'],
    id_token_signed_response_alg: alg,
    ...codeFlow,
  })),
];

const html = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function page(title, body, { autoSubmit } = {}) {
  const script = autoSubmit && autoInteractions
    ? `<script>document.getElementById(${JSON.stringify(autoSubmit)}).requestSubmit();</script>`
    : '';
  return `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>${html(title)}</title></head>
<body>
<h1>${html(title)}</h1>
${body}
${script}
</body>
</html>
`;
}

function loginPage(uid, clientId, problem) {
  const filled = autoInteractions && !problem;
  return page('Sign in', `<p>to continue to ${html(clientId)}</p>
${problem ? `<p role="alert">${html(problem)}</p>` : ''}
<form id="login" method="post" action="/interaction/${html(uid)}/login" autocomplete="off">
<p><label>Login <input name="login" value="${filled ? ACCOUNT.login : ''}" autofocus></label></p>
<p><label>Password <input type="password" name="password" value="${filled ? html(password) : ''}"></label></p>
<p><button type="submit">Sign in</button></p>
</form>
<form method="post" action="/interaction/${html(uid)}/abort"><button type="submit">Cancel</button></form>`,
  { autoSubmit: filled ? 'login' : undefined });
}

function consentPage(uid, clientId, scopes) {
  return page('Allow access', `<p>${html(clientId)} asks for: ${html(scopes.join(' ') || '(nothing new)')}</p>
<form id="consent" method="post" action="/interaction/${html(uid)}/confirm">
<p><button type="submit">Allow</button></p>
</form>
<form method="post" action="/interaction/${html(uid)}/abort"><button type="submit">Deny</button></form>`,
  { autoSubmit: 'consent' });
}

// The library's invalid_grant hides its detail; these answers name what is
// wrong, since they are read by people debugging a test.
function invalidGrant(description) {
  const error = new errors.InvalidGrant();
  error.error_description = description;
  return error;
}

async function readForm(req) {
  if (typeof req.body === 'string') return req.body;
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > 64 * 1024) throw new errors.InvalidRequest('request body too large');
    chunks.push(chunk);
  }
  return Buffer.concat(chunks).toString('utf8');
}

// The interaction pages that take the place of the library's development
// ones: /interaction/:uid shows the page of the current prompt, and the
// forms post to /interaction/:uid/{login,confirm,abort}.
async function interactionRoutes(ctx, next) {
  const match = /^\/interaction\/([\w-]+)(?:\/(login|confirm|abort))?$/.exec(ctx.path);
  if (!match) return next();
  const [, , action] = match;
  ctx.set('cache-control', 'no-store');
  const details = await provider.interactionDetails(ctx.req, ctx.res);
  const { uid, prompt, params } = details;

  if (!action && ctx.method === 'GET') {
    ctx.type = 'html';
    if (prompt.name === 'login') {
      ctx.body = loginPage(uid, params.client_id);
    } else {
      ctx.body = consentPage(uid, params.client_id, prompt.details.missingOIDCScope ?? []);
    }
    return undefined;
  }
  if (ctx.method !== 'POST' || !action) return next();

  const form = querystring.parse(await readForm(ctx.req));
  if (action === 'abort') {
    return provider.interactionFinished(ctx.req, ctx.res, {
      error: 'access_denied',
      error_description: 'End-User aborted interaction',
    }, { mergeWithLastSubmission: false });
  }
  if (action === 'login') {
    if (prompt.name !== 'login') throw new errors.InvalidRequest('no login is asked for');
    if (form.login !== ACCOUNT.login || form.password !== password) {
      ctx.type = 'html';
      ctx.body = loginPage(uid, params.client_id, 'The login or the password is wrong.');
      return undefined;
    }
    return provider.interactionFinished(ctx.req, ctx.res, {
      login: { accountId: ACCOUNT.claims.sub },
    }, { mergeWithLastSubmission: false });
  }

  // confirm
  if (prompt.name !== 'consent') throw new errors.InvalidRequest('no consent is asked for');
  const grant = details.grantId
    ? await provider.Grant.find(details.grantId)
    : new provider.Grant({ accountId: details.session.accountId, clientId: params.client_id });
  const missing = prompt.details;
  if (missing.missingOIDCScope) grant.addOIDCScope(missing.missingOIDCScope.join(' '));
  if (missing.missingOIDCClaims) grant.addOIDCClaims(missing.missingOIDCClaims);
  for (const [indicator, scope] of Object.entries(missing.missingResourceScopes ?? {})) {
    grant.addResourceScope(indicator, scope.join(' '));
  }
  const grantId = await grant.save();
  return provider.interactionFinished(ctx.req, ctx.res, {
    consent: { grantId },
  }, { mergeWithLastSubmission: true });
}

// OpenID Connect has a provider ignore offline_access unless the request
// asks for consent, and the library does so. Here asking for the scope is
// enough: a plain request for offline_access is taken as asking for consent
// too, so that the refresh token comes without a prompt parameter.
async function offlineAccessConsent(ctx, next) {
  if (ctx.method === 'GET' && ctx.path === '/auth' && ctx.query.prompt === undefined
      && typeof ctx.query.scope === 'string' && ctx.query.scope.split(' ').includes('offline_access')) {
    ctx.querystring = `${ctx.querystring}&prompt=consent`;
  }
  return next();
}

// A JWT bearer token request without any client authentication names its
// client only as the assertion's iss: hand that on as client_id, since the
// library identifies the client before it reaches the grant.
async function jwtBearerClientId(ctx, next) {
  if (ctx.method !== 'POST' || ctx.path !== '/token' || ctx.get('authorization')
      || !ctx.is('application/x-www-form-urlencoded')) {
    return next();
  }
  const text = await readForm(ctx.req);
  const form = querystring.parse(text);
  let body = text;
  if (form.grant_type === JWT_BEARER && form.client_id === undefined
      && form.client_secret === undefined && form.client_assertion === undefined
      && typeof form.assertion === 'string') {
    let iss;
    try {
      ({ iss } = jose.decodeJwt(form.assertion));
    } catch {
      // Left to the grant, which refuses the assertion.
    }
    if (typeof iss === 'string') body = querystring.stringify({ ...form, client_id: iss });
  }
  ctx.req.body = body;
  return next();
}

async function jwtBearerGrant(ctx) {
  const { client, params } = ctx.oidc;
  if (!params.assertion) {
    throw new errors.InvalidRequest("missing required parameter 'assertion'");
  }
  if (!client.jwks?.keys?.length) {
    throw invalidGrant('the client has no registered key to check the assertion with');
  }
  let claims;
  try {
    ({ payload: claims } = await jose.jwtVerify(params.assertion, jose.createLocalJWKSet(client.jwks), {
      algorithms: CLIENT_AUTH_ALGS,
      issuer: client.clientId,
      subject: client.clientId,
      audience: [provider.issuer, ctx.oidc.urlFor('token')],
      requiredClaims: ['exp'],
      clockTolerance: 15,
    }));
  } catch (cause) {
    throw invalidGrant(`the assertion is not valid: ${cause.message}`);
  }
  if (claims.jti !== undefined) {
    const unique = await provider.ReplayDetection.unique(client.clientId, String(claims.jti), claims.exp + 15);
    if (!unique) throw invalidGrant('the assertion was used before (jti)');
  }
  const token = new provider.ClientCredentials({
    client,
    scope: params.scope || undefined,
  });
  ctx.oidc.entity('ClientCredentials', token);
  const value = await token.save();
  ctx.body = {
    access_token: value,
    expires_in: token.expiration,
    token_type: token.tokenType,
    scope: token.scope || undefined,
  };
}

const server = http.createServer();
server.listen(port, '127.0.0.1');
await once(server, 'listening');
const { port: actualPort } = server.address();
const issuer = `http://127.0.0.1:${actualPort}`;

// The token requests as they arrived, for tests that check what a client
// sent; the body, once read, is handed on to the library as text.
const tokenRequests = [];
async function recordTokenRequests(ctx, next) {
  if (ctx.method === 'GET' && ctx.path === '/test/token-requests') {
    ctx.set('cache-control', 'no-store');
    ctx.body = tokenRequests;
    return undefined;
  }
  if (ctx.method === 'POST' && ctx.path === '/token') {
    const body = await readForm(ctx.req);
    ctx.req.body = body;
    const headers = [];
    for (let i = 0; i < ctx.req.rawHeaders.length; i += 2) headers.push([ctx.req.rawHeaders[i], ctx.req.rawHeaders[i + 1]]);
    tokenRequests.push({ method: ctx.method, url: ctx.url, headers, body });
    if (tokenRequests.length > 100) tokenRequests.shift();
  }
  return next();
}

async function responseHeaders(ctx, next) {
  for (const [name, value] of extraHeaders) ctx.set(name, value);
  return next();
}

// Writes the extra claims into a signed ID token as text and signs it again
// with the same key and header.
async function withExtraClaims(token) {
  const [header, payload] = token.split('.');
  const protectedHeader = JSON.parse(Buffer.from(header, 'base64url').toString('utf8'));
  const claims = Buffer.from(payload, 'base64url').toString('utf8');
  const added = extraClaims.map(([name, json]) => `,${JSON.stringify(name)}:${json}`).join('');
  const text = `${claims.slice(0, claims.lastIndexOf('}'))}${added}}`;
  const jwk = providerKeys.find((key) => key.kid === protectedHeader.kid);
  const key = await jose.importJWK(jwk, protectedHeader.alg);
  return new jose.CompactSign(new TextEncoder().encode(text)).setProtectedHeader(protectedHeader).sign(key);
}

const provider = new Provider(issuer, {
  clients,
  jwks: { keys: providerKeys },
  findAccount(ctx, sub) {
    if (sub !== ACCOUNT.claims.sub) return undefined;
    return { accountId: sub, claims: () => ({ ...ACCOUNT.claims }) };
  },
  responseTypes: ['code'],
  scopes: ['openid', 'offline_access', 'profile', 'email'],
  claims: {
    openid: ['sub'],
    profile: ['name', 'preferred_username'],
    email: ['email', 'email_verified'],
  },
  cookies: { keys: ['quorvelle test provider cookie key'] },
  features: {
    devInteractions: { enabled: false },
    clientCredentials: { enabled: true },
    introspection: { enabled: true },
    revocation: { enabled: true },
    rpInitiatedLogout: {
      enabled: true,
      logoutSource(ctx, form) {
        const script = autoInteractions
          ? '<script>document.getElementById("logout-yes").click();</script>'
          : '';
        ctx.type = 'html';
        ctx.body = page('Sign out', `${form}
<p><button id="logout-yes" type="submit" form="op.logoutForm" value="yes" name="logout">Sign out</button></p>
<p><button type="submit" form="op.logoutForm">Stay signed in</button></p>
${script}`);
      },
      postLogoutSuccessSource(ctx) {
        ctx.type = 'html';
        ctx.body = page('Signed out', '<p>You are signed out.</p>');
      },
    },
  },
  enabledJWA: {
    idTokenSigningAlgValues: ID_TOKEN_ALGS,
    clientAuthSigningAlgValues: CLIENT_AUTH_ALGS,
  },
  // Refresh tokens whenever the client may refresh and offline_access was
  // asked for and granted.
  issueRefreshToken(ctx, client, code) {
    return client.grantTypeAllowed('refresh_token') && code.scopes.has('offline_access');
  },
  clientBasedCORS: () => false,
  renderError(ctx, out) {
    ctx.type = 'html';
    ctx.body = page('Error', Object.entries(out)
      .map(([key, value]) => `<p><strong>${html(key)}</strong>: ${html(value)}</p>`).join('\n'));
  },
  ttl: {
    AccessToken: 3600,
    AuthorizationCode: 60,
    ClientCredentials: 600,
    IdToken: 3600,
    Interaction: 3600,
    RefreshToken: 14 * 24 * 3600,
    Session: 14 * 24 * 3600,
    Grant: 14 * 24 * 3600,
  },
});

provider.registerGrantType(JWT_BEARER, jwtBearerGrant, ['assertion', 'scope']);
provider.use(recordTokenRequests);
provider.use(responseHeaders);
provider.use(interactionRoutes);
provider.use(offlineAccessConsent);
provider.use(jwtBearerClientId);

// ID tokens of the token endpoint get at_hash, as many providers give it;
// the library adds it only to those of the authorization endpoint. The
// access token's value is what its save returns, so remember it there.
if (!args['no-at-hash']) {
  const { AccessToken, IdToken } = provider;
  const savedValues = new WeakMap();
  const save = AccessToken.prototype.save;
  AccessToken.prototype.save = async function saveAndRemember(...rest) {
    const value = await save.apply(this, rest);
    savedValues.set(this, value);
    return value;
  };
  const issue = IdToken.prototype.issue;
  IdToken.prototype.issue = function issueWithAtHash(options) {
    const accessToken = this.ctx?.oidc?.entities?.AccessToken;
    if (options?.use === 'idtoken' && this.ctx?.oidc?.route === 'token' && savedValues.has(accessToken)) {
      this.set('at_hash', savedValues.get(accessToken));
    }
    return issue.call(this, options);
  };
}

if (extraClaims.length) {
  const { IdToken } = provider;
  const issue = IdToken.prototype.issue;
  IdToken.prototype.issue = async function issueWithExtraClaims(options) {
    const token = await issue.call(this, options);
    return options?.use === 'idtoken' ? withExtraClaims(token) : token;
  };
}

provider.on('server_error', (ctx, error) => console.error('server_error', error));

server.on('request', provider.callback());
process.stdout.write(`READY ${actualPort}\n`);

if (args['exit-with-stdin']) {
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('error', () => process.exit(0));
  process.stdin.resume();
}
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => process.exit(0));
}
