// The real parts the proxy and many-world tests run beside Chromium: finding
// Debian's tools, free loopback ports, a certificate made here and now, the
// deployed proxy configurations pointed at the test's ports, and child
// processes in a headless environment, as a service runs them.

import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
export const deploy = path.resolve(here, '../../deploy');

export function onPath(name) {
  for (const dir of (process.env.PATH || '').split(':').concat(['/usr/sbin', '/sbin'])) {
    const candidate = path.join(dir, name);
    if (fs.existsSync(candidate)) return candidate;
  }
  return null;
}

export const freePort = () =>
  new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

export const accepts = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });

// Headless, as a service runs it.
export function serviceEnvironment() {
  const environment = { ...process.env };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'LISTEN_PID', 'LISTEN_FDS', 'LISTEN_FDNAMES', 'NOTIFY_SOCKET']) delete environment[name];
  return environment;
}

// Starts `command` in `cwd`, keeping what it writes for a failure's message (child.output()).
export function startProcess(command, args, name, cwd) {
  const child = spawn(command, args, { cwd, stdio: ['ignore', 'pipe', 'pipe'], env: serviceEnvironment() });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  child.output = () => `${name}: ${output}`;
  return child;
}

// A deployed configuration file, with each `from` replaced by `to`; every `from` must be there.
export function configured(file, replacements) {
  let text = fs.readFileSync(path.join(deploy, file), 'utf8');
  for (const [from, to] of replacements) {
    assert.ok(text.includes(from), `${file} has "${from}"`);
    text = text.split(from).join(to);
  }
  return text;
}

// A self-signed certificate for 127.0.0.1 in `dir`: { cert, key, combined } (combined: both in one file, for haproxy).
export function makeCertificate(openssl, dir) {
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  const combined = path.join(dir, 'combined.pem');
  execFileSync(openssl, ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  fs.writeFileSync(combined, fs.readFileSync(cert) + fs.readFileSync(key));
  return { cert, key, combined };
}

// nginx's main configuration for a run in `dir`, in the foreground, including `site`.
export function nginxMain(dir, site) {
  const temp = (name) => path.join(dir, `nginx-${name}`);
  return `
daemon off;
master_process off;
pid ${path.join(dir, 'nginx.pid')};
error_log stderr warn;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path ${temp('body')};
    proxy_temp_path ${temp('proxy')};
    fastcgi_temp_path ${temp('fastcgi')};
    uwsgi_temp_path ${temp('uwsgi')};
    scgi_temp_path ${temp('scgi')};
    include ${site};
}
`;
}
