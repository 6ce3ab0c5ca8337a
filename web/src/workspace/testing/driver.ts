// Test support: the program's headless driver as the page's command bridge.
// Each request line goes to a real quorvelle-cmd on a data root of its own;
// its answer settles the promise the way the window's bridge does.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export const driverPath = process.env.QUORVELLE_CMD ?? resolve(__dirname, '../../../../build/src/quorvelle-cmd');
export const driverBuilt = existsSync(driverPath);

export interface Driver {
  dataDir: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  // The answer line itself, as the window's bridge hands it over.
  answerText(cmd: string, args?: Record<string, unknown>): Promise<string>;
  // Every command name the page called, in order.
  calls: string[];
  // Ends the driver and starts a new one on the same data root.
  restart(env?: Record<string, string>): Promise<void>;
  stop(): Promise<void>;
}

export function startDriver(env: Record<string, string> = {}): Driver {
  const dataDir = mkdtempSync(join(tmpdir(), 'quorvelle-page-'));
  const waiting = new Map<number, (line: string) => void>();
  let next = 0;
  let child: ChildProcessWithoutNullStreams;

  const launch = (extra: Record<string, string>) => {
    child = spawn(driverPath, [], { env: { ...process.env, QUORVELLE_DATA_DIR: dataDir, ...extra } });
    createInterface({ input: child.stdout }).on('line', (line) => {
      const { id } = JSON.parse(line) as { id: number };
      waiting.get(id)?.(line);
      waiting.delete(id);
    });
  };
  launch(env);

  const stopChild = () =>
    new Promise<void>((done) => {
      if (child.exitCode !== null) return done();
      child.once('exit', () => done());
      child.stdin.end();
    });

  const driver: Driver = {
    dataDir,
    calls: [],
    answerText(cmd, args = {}) {
      driver.calls.push(cmd);
      const id = next++;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      });
    },
    async invoke(cmd, args = {}) {
      const answer = JSON.parse(await driver.answerText(cmd, args)) as { ok?: unknown; err?: unknown };
      if ('err' in answer) throw answer.err;
      return answer.ok;
    },
    async restart(extra = {}) {
      await stopChild();
      launch({ ...env, ...extra });
    },
    async stop() {
      await stopChild();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
  return driver;
}

// Puts the driver where the page looks for the window's bridge.
export function useAsBridge(driver: Driver): void {
  (globalThis as { quorvelle?: unknown }).quorvelle = { invoke: driver.invoke, answerText: driver.answerText };
}
