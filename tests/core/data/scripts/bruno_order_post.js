// script:post-response and tests of "Create order.bru"
const data = res.getBody();
bru.setEnvVar("authToken", data.token);
bru.setVar("orderId", String(data.id));

test("status is 201", function () {
  expect(res.getStatus()).toBe(201);
  expect(res.getStatusText()).toBe("Created");
});

test("request id header is present", function () {
  expect(res.getHeader("X-Request-Id")).toBeTruthy();
  expect(res.getHeaders()["Cache-Control"]).toBe("no-store");
});

test("answered in time", function () {
  expect(res.getResponseTime()).toBeGreaterThan(0);
});

test("latest item is B-7", function () {
  const latest = (list) => list[list.length - 1];
  expect(latest(data.items).sku).toBe("B-7");
});

test("roles", function () {
  expect(data.user.roles).toEqual(["admin", "dev"]);
  expect(data.user.roles).not.toContain("guest");
});

test("token looks like a JWT", function () {
  expect(/^[\w-]+\.[\w-]+\.[\w-]+$/.test(bru.getEnvVar("authToken"))).toBe(true);
});

test("status with a chained assertion", function () {
  expect(res.getStatus()).to.equal(201);
});

if (data.next) {
  bru.setNextRequest(data.next);
}
