# An independent evaluation of the cursor's path choice, written apart from the C++ code, that
# prints the rows of CursorMotionChoices.inc: python3 tests/cursor/cursor_motion_reference.py
import math
def clamp(x,a,b): return max(a,min(b,x))
def ang(a,b): return math.atan2(a[0]*b[1]-a[1]*b[0], a[0]*b[0]+a[1]*b[1])
def wrap(a):
    while a>math.pi: a-=2*math.pi
    while a<-math.pi: a+=2*math.pi
    return a
def norm(v):
    l=max(math.hypot(*v),0.001); return (v[0]/l,v[1]/l)
def add(*vs): return (sum(v[0] for v in vs), sum(v[1] for v in vs))
def mul(k,v): return (k*v[0],k*v[1])
def bez(P0,P1,P2,P3,s):
    r=1-s
    pt=add(mul(r**3,P0),mul(3*s*r*r,P1),mul(3*s*s*r,P2),mul(s**3,P3))
    d=add(mul(3*r*r,(P1[0]-P0[0],P1[1]-P0[1])),mul(6*s*r,(P2[0]-P1[0],P2[1]-P1[1])),mul(3*s*s,(P3[0]-P2[0],P3[1]-P2[1])))
    return pt,norm(d)
def sample(path,t):
    S,c1,c2,E=path
    s=0 if t<=0 else (1 if t>=1 else t)
    return bez(S,c1,c2,E,s)
def inside(B,p):
    x,y,w,h=B; return x-20<=p[0]<x+w+20 and y-20<=p[1]<y+h+20
def measure(path,B):
    N=24; ins = True if B is None else inside(B,path[0])
    prev=path[0]; ph=0; first=True; L=E=M=T=0
    for i in range(1,N+1):
        q=sample(path,i/N)[0]
        if ins and B is not None: ins=inside(B,q)
        st=math.hypot(q[0]-prev[0],q[1]-prev[1])
        if st>0.01:
            h=math.atan2(q[1]-prev[1],q[0]-prev[0]); L+=st
            if not first:
                d=wrap(h-ph); E+=d*d; M=max(M,abs(d)); T+=abs(d)
            first=False; prev=q; ph=h
    return L,E,M,T,ins
def choose(S,E,B,F1,F2):
    dx,dy=E[0]-S[0],E[1]-S[1]; dist=max(math.hypot(dx,dy),1)
    u=(dx/max(math.hypot(dx,dy),0.001),dy/max(math.hypot(dx,dy),0.001)); n=norm((-u[1],u[0]))
    L=clamp((dist-180)/540,0,1)
    F1=norm(F1);F2=norm(F2)
    a1=math.atan2(u[1]*F1[0]-u[0]*F1[1],u[0]*F1[0]+u[1]*F1[1])
    if abs(a1)>0.16: p=1 if a1>0 else -1
    else:
        a2=ang(u,F2)
        if abs(a2)>0.18: p=-1 if a2>0 else 1
        elif 0.72*abs(dx)<abs(dy): p=-1 if dy>0 else 1
        else: p=1 if dx>=0 else -1
    T=[("direct-tight","direct",0,0.9,0.86,1.12,1.04,0.18,0.2,0.02,0.02,0,0,0.02,0.02,-0.02,0.16,18),
("direct-soft","direct",0,0.98,0.94,1.04,0.96,0.22,0.28,0.04,0.08,0,0.04,0.04,0.08,0.02,0.24,24),
("turn-primary-tight","turn",p,1.26,1.3,-0.24,-0.04,1.5,1.18,0.46,0.08,0.3,0.16,-0.3,0.2,-0.08,0.9+0.3*L,40),
("turn-primary-wide","turn",p,1.3,1.36,-0.28,-0.1,1.54,1.24,0.58,0.12,0.34,0.2,-0.34,0.24,0.06,(0.9+0.3*L)*1.06,46),
("brake-primary-tight","brake",p,0.92,1.42,0.5,-0.2,0.7,1.52,0.16,0.2,0.1,0.26,0.1,0.32,-0.04,0.74+0.24*L,44),
("brake-primary-wide","brake",p,0.98,1.5,0.44,-0.26,0.74,1.62,0.22,0.26,0.12,0.32,0.14,0.38,0.04,(0.74+0.24*L)*1.04,50),
("orbit-primary-tight","orbit",p,0.9,0.98,0.72,0.76,0.3,0.22,0.9,0.82,0.16,0.06,0.26,0.12,-0.06,0.82+0.26*L,54),
("orbit-primary-wide","orbit",p,0.94,1.02,0.68,0.82,0.28,0.22,1.02,0.94,0.18,0.08,0.3,0.16,0.06,(0.82+0.26*L)*1.06,60),
("turn-secondary","turn",-p,1.18,1.26,-0.18,0.02,1.32,1.08,0.34,0.06,0.22,0.14,-0.2,0.14,0.02,(0.9+0.3*L)*0.92,88),
("brake-secondary","brake",-p,0.9,1.34,0.52,-0.16,0.62,1.4,0.12,0.18,0.08,0.2,0.1,0.28,-0.02,(0.74+0.24*L)*0.92,96)]
    ts=min(abs(ang(u,F1))/math.pi,1); te=min(abs(ang(u,F2))/math.pi,1)
    direct=clamp(1-max(ts,0.82*te),0,1)
    res=[]
    for (i,fam,side,sR,eR,sL,eL,sH,eH,sN,eN,sG,eG,sF,eF,fs,arcS,bias) in T:
        flow=dist*(clamp(fs+0.64,0,1)-0.5)*0.18
        arc=min(max((0.68+0.56*L)*0.1552*dist*arcS,20),0.96*dist)
        O=mul(side*arc,n)
        sg=norm(add(mul(sH,F1),mul(sL,u),mul(sG*side,n))); eg=norm(add(mul(eH,F2),mul(eL,u),mul(eG*side,n)))
        sr=max(flow*sF+0.2624*dist*sR,12); er=max(0.1596*dist*eR-flow*eF,12)
        c1=add(S,mul(sr,sg),mul(sN,O)); c2=add(E,mul(-er,eg),mul(eN,O))
        path=(S,c1,c2,E)
        Lm,En,Mx,Tt,ins=measure(path,B)
        Ts=norm(sample(path,0.04)[1]); Te=norm(sample(path,0.96)[1])
        w=150*abs(ang(Ts,F1))+120*abs(ang(Te,F2))+180*max(Lm/max(dist,1)-1,0)+bias+90*En+85*Mx+(12 if side else 10)*Tt
        if side==0: w+=130*ts+30*te
        else:
            w+=90*direct
            if side!=p: w+=200*max(ts,0.45)
        if fam=="turn": w+=55*(1-ts)
        if fam=="brake": w+=40*(1-te)
        if fam=="orbit": w+=70*direct
        if fam=="direct": w+=80*max(ts-0.12,0)
        if not ins: w+=90
        res.append((i,w,ins))
    pool=[r for r in res if r[2]] or res
    best=None
    for r in pool:
        if best is None or r[1]<best[1] or (r[1]==best[1] and r[0]<best[0]): best=r
    return best
h=-3*math.pi/4
F1=(math.cos(-h),math.sin(-h)); F2=(math.cos(h),-math.sin(h))
B=(0,0,1440,900)
cases=[((100,100),(600,400)),((600,400),(100,100)),((700,450),(710,452)),((700,450),(1400,880)),((50,850),(1390,60)),((720,450),(720,100)),((720,450),(300,450)),((1400,30),(40,870)),((200,700),(260,200)),((700,450),(700,450))]
for S,E in cases:
    b=choose(S,E,B,F1,F2)
    print("        {{%g, %g}, {%g, %g}, \"%s\", %.9f}," % (S[0],S[1],E[0],E[1],b[0],b[1]))
