// Lists every request of a Postman collection as Postman's own collection library reads it, one line each:
// folder path, method, URL with the query that is sent, headers that are sent, body, credentials.
// Usage: node sdk_requests.js <node_modules parent> <collection.json>
const sdk = require(process.argv[2] + '/node_modules/postman-collection');
const fs = require('fs');

const col = new sdk.Collection(JSON.parse(fs.readFileSync(process.argv[3], 'utf8')));
const pair = (p) => p.key + '=' + (p.value == null ? '' : p.value);
const lines = [];
col.forEachItem((item) => {
  const path = [];
  for (let p = item.parent(); p && p !== col; p = p.parent()) path.unshift(p.name);
  const r = item.request;
  const headers = r.headers.all().filter((h) => !h.disabled).map((h) => h.key + ': ' + h.value);
  let body = '';
  if (r.body && r.body.mode === 'raw' && typeof r.body.raw === 'string') body = 'raw:' + r.body.raw;
  if (r.body && r.body.mode === 'urlencoded')
    body = 'form:' + r.body.urlencoded.all().filter((p) => !p.disabled).map(pair).join('&');
  let auth = '';
  if (r.auth && (r.auth.type === 'bearer' || r.auth.type === 'basic')) {
    const wanted = r.auth.type === 'bearer' ? ['token'] : ['username', 'password'];
    const params = r.auth.parameters();
    auth = r.auth.type + ':' + wanted.map((k) => k + '=' + (params.get(k) == null ? '' : params.get(k))).join(',');
  }
  lines.push([path.length ? path.join('/') : 'default', r.method, r.url.toString(), headers.join('|'), body, auth].join('\t').replace(/\n/g, '\\n'));
});
process.stdout.write(lines.join('\n') + '\n');
