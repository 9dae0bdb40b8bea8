// A cloud account with a live cookie session in the test's browser context, as a sign-in on
// this device leaves it.
export const PASSWORD = 'tajne-heslo-1';

export async function startCloudSession(page, cloud, { email, password = PASSWORD, ...account }) {
  await cloud.createAccount({ email, password, ...account });
  const answer = await page.request.post('/api.php?action=login', { data: { email, password } });
  if (!answer.ok()) throw new Error(`sign-in of ${email} failed: ${answer.status()}`);
  return answer.json();
}
