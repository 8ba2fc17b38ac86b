// Tests of the "Create order" request, from the collection's test tab.
var jsonData = pm.response.json();

pm.test("Status code is 201", function () {
    pm.expect(pm.response.code).toBe(201);
});

pm.test("Status text is Created", function () {
    pm.expect(pm.response.status).toBe("Created");
});

pm.test("Content-Type is JSON", function () {
    pm.expect(pm.response.headers.get("Content-Type")).toContain("application/json");
});

pm.test("Response time is acceptable", function () {
    pm.expect(pm.response.responseTime).toBeLessThan(1000);
    pm.expect(pm.response.responseSize).toBeGreaterThan(100);
});

pm.test("Order has an id and two items", function () {
    pm.expect(jsonData).toHaveProperty("id");
    pm.expect(jsonData.items).toHaveLength(2);
    pm.expect(jsonData.next).toBeNull();
});

pm.test("User is an admin", function () {
    pm.expect(jsonData.user.roles).toContain("admin");
    pm.expect(jsonData.user.name).not.toBe("");
});

pm.test("Body carries a token", function () {
    pm.expect(pm.response.text()).toMatch(/"token":"[\w.-]+"/);
});

pm.test("Quantity of the first item", function () {
    pm.expect(jsonData.items[0].qty).to.eql(2);
});

if (jsonData.token) {
    pm.environment.set("authToken", jsonData.token);
}
pm.collectionVariables.set("orderId", jsonData.id);
pm.globals.set("lastSku", jsonData.items[jsonData.items.length - 1].sku);
pm.environment.unset("staleOrderId");
console.log("order", pm.variables.get("orderId"), "saved");

if (!pm.environment.has("authToken")) {
    pm.sendRequest("https://auth.example.test/token", function (err, res) {
        pm.environment.set("authToken", res.json().token);
    });
}
