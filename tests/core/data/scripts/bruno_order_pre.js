// script:pre-request of "Create order.bru"
req.setHeader("Authorization", "Bearer " + bru.getEnvVar("authToken"));
req.setHeader("X-Trace", bru.getVar("traceId") || "none");
if (req.getMethod() === "POST") {
  req.setBody(JSON.stringify({ sku: "A-1", qty: 2 }));
}
if (!bru.hasEnvVar("baseUrl")) {
  req.setUrl("http://127.0.0.1:8080/orders");
}
