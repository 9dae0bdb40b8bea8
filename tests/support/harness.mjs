// Global set-up of a test run: the stand-in cloud and one real shell in front of it.
import { execFileSync } from 'node:child_process';
import { makeCertificate, startCloud, trustInWine } from './cloud.mjs';
import { PORT, portAnswers, startShell, underWine, waitFor } from './shell.mjs';

export default async function harness() {
  if (await portAnswers()) {
    throw new Error(`Port ${PORT} is already taken. Stop the program holding it, so that no stale process answers for the code under test.`);
  }
  const certificate = makeCertificate();
  const cloud = await startCloud(certificate);
  // Workers start after this and inherit these.
  process.env.TARVEN_TEST_CLOUD_ORIGIN = cloud.origin;
  process.env.TARVEN_TEST_CLOUD_CA = certificate.certFile;

  const distrust = underWine ? trustInWine(certificate.certFile) : () => {};
  const shell = startShell({
    env: { TARVEN_CLOUD_ORIGIN: cloud.origin, SSL_CERT_FILE: certificate.certFile },
  });
  // Tests that watch the shell's memory read it from /proc.
  process.env.TARVEN_TEST_SHELL_PID = String(shell.child.pid);
  let exitedEarly = false;
  shell.exited.then(() => { exitedEarly = true; });
  await waitFor(async () => {
    if (exitedEarly) throw new Error(`the shell ended at start-up: ${shell.stderr()}`);
    return portAnswers();
  }, 'the shell to listen', underWine ? 120_000 : 20_000);

  return async () => {
    if (underWine) {
      distrust();
      try { execFileSync('wineserver', ['-k']); } catch { /* nothing left */ }
    } else {
      shell.closeWindow();
    }
    const ended = await Promise.race([shell.exited, new Promise((r) => setTimeout(() => r(null), 10_000))]);
    if (!ended) shell.kill();
    await cloud.stop();
    certificate.remove();
  };
}
